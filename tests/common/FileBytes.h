#pragma once

#include <string>
#include <vector>

// A whole file's bytes; empty when it cannot be read. Another process may
// hold the file open for writing meanwhile.
std::vector<unsigned char> FileBytes(const std::string& path);
