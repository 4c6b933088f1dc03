#pragma once
// The settings file on disk: read as the service starts, and written by the
// installer's step (--write-settings) into %ProgramData%\Lumvex, whose access
// it sets so that only administrators and the system change which sites may
// read.

#include <string>

enum class FileRead { Read, Missing, Failed };

// The whole file as UTF-8 text; `error` says why not.
FileRead ReadSettingsFile(const std::wstring& path, std::string& text, std::string& error);

// The service's folder under %ProgramData%, and its Log folder inside: made
// if missing, with their access set (administrators and the system: all;
// users: read; the built-in service accounts: write in Log alone). False
// with `error` when either cannot be made.
bool PrepareDataFolder(const std::wstring& folder, std::string& error);

// `text` to `path`, through a file beside it renamed over the old one, so
// that a failed write leaves the old settings whole.
bool WriteSettingsFile(const std::wstring& path, const std::string& text, std::string& error);
