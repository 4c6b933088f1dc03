#pragma once
// Starting the service at the current user's logon: a value in the user's
// Run key naming the program, added by --install and removed by --uninstall.

#include <string>

// The Run key's value name.
inline constexpr wchar_t kRunValueName[] = L"Lumvex_Serve";

// Each returns the line that says what was done (or why not), and false when
// it could not be done.
bool InstallRunAtLogon(const std::wstring& exePath, std::string& said);
bool UninstallRunAtLogon(std::string& said);
