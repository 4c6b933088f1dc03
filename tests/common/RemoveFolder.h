#pragma once

#include <string>

// Deletes a test's folder and everything in it, as far as it can: a file
// another process still holds stays, and so does its folder.
void RemoveFolder(const std::wstring& folder);
// The same for a path of the ANSI code page. An empty name does nothing: it
// would stand for the drive's root.
void RemoveFolder(const std::string& folder);
