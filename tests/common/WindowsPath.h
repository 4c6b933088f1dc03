#pragma once

#include <string>

// A path CMake gave us, as a Windows program under Wine sees it: the host's
// root is drive Z:.
std::string WindowsPath(const char* hostPath);
