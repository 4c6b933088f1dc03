#pragma once
// Where the program's texts meet the windows. Texts are GBK byte strings
// (code page 936) everywhere in the program, whatever the system's ANSI code
// page; windows, message boxes and menus are handed UTF-16 made here.

#include <string>

// The characters of a NUL-terminated GBK text. A lead byte right before the
// NUL is half a character and is left out.
std::wstring WideFromGbk(const char* text);
