#pragma once
// The one place where GBK byte strings are copied, cut and formatted. Every
// write is bounded by the storage it goes into; every read of a library text
// is bounded by the slot it came in.

#include <cstddef>

// Text storage of a size stated once, always NUL-terminated.
template <size_t N> struct FixedText {
    static constexpr size_t kCapacity = N;
    char text[N] = {};
    const char* c_str() const { return text; }
};

// A run of bytes inside a slot, not NUL-terminated.
struct ByteRun {
    const char* bytes;
    size_t length;
};

// The text of a slot of `width` bytes, up to its first NUL or the slot's end.
ByteRun SlotRun(const char* slot, size_t width);

// The piece of a slot starting at byte `pos`, at most `count` bytes, ending
// early at the first NUL at or after `pos`. Empty when `pos` is past the slot.
ByteRun SlotPiece(const char* slot, size_t width, size_t pos, size_t count);

// Makes a slot hold a NUL-terminated text. A text that filled the whole slot
// is cut at the last whole GBK character that leaves room for the NUL.
void TerminateSlot(char* slot, size_t width);

// Makes a slot that holds a path hold its last component alone (the file
// name): what follows the last `\`, `/` or `:` that is a character of its
// own, not the second byte of a GBK character. The rest of the slot is NULs.
void CutSlotToFileName(char* slot, size_t width);

// The length of a NUL-terminated text less a lead byte standing right before
// its NUL: half a character, which a conversion to UTF-16 may join with the
// NUL and then read on past the text.
size_t WholeCharactersLength(const char* text);

// Appends `run` to the NUL-terminated text in `dst` of `size` bytes, cutting
// what does not fit. Returns false when something was cut.
bool AppendRun(char* dst, size_t size, ByteRun run);
bool AppendText(char* dst, size_t size, const char* text);

// snprintf into `dst` of `size` bytes. Returns false when the text was cut
// (or the format failed); `dst` is NUL-terminated either way.
bool FormatInto(char* dst, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

template <size_t N> bool AppendRun(FixedText<N>& dst, ByteRun run) {
    return AppendRun(dst.text, N, run);
}
template <size_t N> bool AppendText(FixedText<N>& dst, const char* text) {
    return AppendText(dst.text, N, text);
}
