#pragma once
// A new, empty folder of a test's own in the temporary folder:
// <temp><prefix><process id>_<n><suffix>. Wine gives process ids out again,
// so a folder of that name that an earlier process left behind is passed
// over for the next n. Empty when no folder can be made; GetLastError then
// tells why.

#include <string>

std::string NewTempFolder(const char* prefix, const char* suffix = "");
std::wstring NewTempFolder(const wchar_t* prefix, const wchar_t* suffix = L"");
