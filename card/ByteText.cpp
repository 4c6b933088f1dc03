#include "card/ByteText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool IsGbkLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

} // namespace

ByteRun SlotRun(const char* slot, size_t width) {
    return {slot, strnlen(slot, width)};
}

ByteRun SlotPiece(const char* slot, size_t width, size_t pos, size_t count) {
    if (pos >= width)
        return {slot + width, 0};
    size_t avail = width - pos;
    return {slot + pos, strnlen(slot + pos, count < avail ? count : avail)};
}

void TerminateSlot(char* slot, size_t width) {
    if (width == 0 || memchr(slot, 0, width))
        return;
    // Walk whole characters so the cut never leaves half a double-byte one.
    size_t limit = width - 1;
    size_t end = 0;
    while (end < limit) {
        size_t next = end + (IsGbkLeadByte(static_cast<unsigned char>(slot[end])) ? 2 : 1);
        if (next > limit)
            break;
        end = next;
    }
    memset(slot + end, 0, width - end);
}

void CutSlotToFileName(char* slot, size_t width) {
    ByteRun run = SlotRun(slot, width);
    size_t start = 0;
    size_t pos = 0;
    while (pos < run.length) {
        unsigned char c = static_cast<unsigned char>(run.bytes[pos]);
        if (IsGbkLeadByte(c) && pos + 1 < run.length) {
            pos += 2;
            continue;
        }
        pos++;
        if (c == '\\' || c == '/' || c == ':')
            start = pos;
    }
    size_t kept = run.length - start;
    memmove(slot, slot + start, kept);
    memset(slot + kept, 0, width - kept);
}

size_t WholeCharactersLength(const char* text) {
    size_t pos = 0;
    while (text[pos]) {
        if (!IsGbkLeadByte(static_cast<unsigned char>(text[pos]))) {
            pos++;
            continue;
        }
        if (!text[pos + 1])
            return pos;
        pos += 2;
    }
    return pos;
}

bool AppendRun(char* dst, size_t size, ByteRun run) {
    if (size == 0)
        return run.length == 0;
    size_t used = strnlen(dst, size - 1);
    size_t room = size - 1 - used;
    size_t n = run.length < room ? run.length : room;
    memcpy(dst + used, run.bytes, n);
    dst[used + n] = '\0';
    return n == run.length;
}

bool AppendText(char* dst, size_t size, const char* text) {
    return AppendRun(dst, size, {text, strlen(text)});
}

bool FormatInto(char* dst, size_t size, const char* format, ...) {
    if (size == 0)
        return false;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(dst, size, format, args);
    va_end(args);
    if (n < 0) {
        dst[0] = '\0';
        return false;
    }
    return static_cast<size_t>(n) < size;
}
