#include "tests/common/TestText.h"

std::wstring WideFrom(UINT codePage, std::string_view bytes, DWORD flags) {
    int length = static_cast<int>(bytes.size());
    int count = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (count <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), length, wide.data(), count);
    return wide;
}

std::string BytesFrom(UINT codePage, std::wstring_view wide) {
    int length = static_cast<int>(wide.size());
    int count = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return {};
    std::string bytes(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), length, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

std::wstring FromGbk(const std::string& gbk) {
    return WideFrom(936, gbk);
}

std::string Utf8(const std::wstring& text) {
    return BytesFrom(CP_UTF8, text);
}

std::string Utf8(const std::string& gbk) {
    return Utf8(FromGbk(gbk));
}
