#pragma once
// The fuzzer's bytes, read front to back as little-endian integers and byte
// runs. Past the end every number is zero and every run empty, so any input,
// however short, drives a whole read.

#include <cstddef>
#include <cstdint>
#include <string_view>

// What one getter call answers: its status and the bytes it writes into its
// zero-filled buffer (NULs and non-GBK bytes allowed, never past the width).
struct GetterAnswer {
    int32_t status;
    std::string_view bytes;
};

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size);

    int32_t TakeInt32();

    // An int32 status, a uint16 length, then that many bytes, cut to `width`
    // and to what is left of the input. A length of `width` or more with
    // enough input fills the whole buffer and leaves it without a NUL.
    GetterAnswer TakeGetterAnswer(size_t width);

  private:
    uint16_t TakeUInt16();

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
