#pragma once
// Checks inside the fuzz targets. A failed one prints what it expected and
// what it got, then traps, so that libFuzzer keeps the input that did it.

#include <cstdint>
#include <string_view>

// `what` names the property, `where` the entry point or slot (may be empty).
void Require(bool ok, const char* what, const char* where = "");
void RequireEqual(int64_t expected, int64_t actual, const char* what, const char* where = "");
void RequireEqual(std::string_view expected, std::string_view actual, const char* what,
                  const char* where = "");
