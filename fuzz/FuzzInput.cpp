#include "fuzz/FuzzInput.h"

FuzzInput::FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

int32_t FuzzInput::TakeInt32() {
    uint32_t value = 0;
    for (int i = 0; i < 4 && m_pos < m_size; i++)
        value |= static_cast<uint32_t>(m_data[m_pos++]) << (8 * i);
    return static_cast<int32_t>(value);
}

uint16_t FuzzInput::TakeUInt16() {
    uint16_t value = 0;
    for (int i = 0; i < 2 && m_pos < m_size; i++)
        value |= static_cast<uint16_t>(m_data[m_pos++] << (8 * i));
    return value;
}

GetterAnswer FuzzInput::TakeGetterAnswer(size_t width) {
    GetterAnswer answer;
    answer.status = TakeInt32();
    size_t length = TakeUInt16();
    size_t left = m_size - m_pos;
    if (length > width)
        length = width;
    if (length > left)
        length = left;
    answer.bytes = std::string_view(reinterpret_cast<const char*>(m_data + m_pos), length);
    m_pos += length;
    return answer;
}
