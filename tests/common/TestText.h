#pragma once
// Texts between the code pages the tests meet: the GBK of the program's and
// the tests' literals, the ANSI code page of paths, the UTF-8 of files and
// JSON, and the UTF-16 of the wide functions.

#include <windows.h>

#include <string>
#include <string_view>

// `bytes` of `codePage` in UTF-16; empty when they do not convert (with
// MB_ERR_INVALID_CHARS among `flags`: when a byte begins no character).
std::wstring WideFrom(UINT codePage, std::string_view bytes, DWORD flags = 0);
// `wide` in `codePage`.
std::string BytesFrom(UINT codePage, std::wstring_view wide);

// A GBK text in UTF-16, decoded through code page 936 whatever the system's:
// what a person reads.
std::wstring FromGbk(const std::string& gbk);
std::string Utf8(const std::wstring& text);
// A GBK text in UTF-8.
std::string Utf8(const std::string& gbk);
