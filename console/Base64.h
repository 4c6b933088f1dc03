#pragma once
// Standard base64 (RFC 4648, with padding, no line breaks): how the JSON
// carries the photo's bytes.

#include <string>
#include <vector>

std::string Base64(const std::vector<unsigned char>& bytes);
