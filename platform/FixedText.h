/*
 * A fixed-size text buffer that is NUL-terminated after every append, so data() can go straight to
 * system calls as a C string. All appends return the builder for chaining and stop adding once it
 * is full.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Platform {

// A text builder over a fixed array: never allocates, so it may be used in signal handlers.
// Text beyond the capacity is dropped.
template<std::size_t N> class FixedText
{
public:
    FixedText() { m_data[0] = '\0'; }

    FixedText &append(std::string_view text)
    {
        for (char c : text)
            appendChar(c);
        return *this;
    }
    FixedText &appendChar(char c)
    {
        // One byte is kept for the terminator, so FixedText<4> holds at most three characters.
        if (m_size + 1 < N) {
            m_data[m_size++] = c;
            m_data[m_size] = '\0';
        }
        return *this;
    }
    FixedText &appendDecimal(long long value, int width = 0)
    {
        char digits[24];
        int count = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic gives the right magnitude even for the smallest long
        // long.
        unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : value;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            appendChar('-');
        // width counts digits only and the zeros follow the sign, so appendDecimal(-5, 3) gives
        // "-005".
        for (int i = count; i < width; ++i)
            appendChar('0');
        while (count > 0)
            appendChar(digits[--count]);
        return *this;
    }
    FixedText &appendHex(std::uint64_t value, int width = 0)
    {
        char digits[16];
        int count = 0;
        // A do-while so that zero still writes "0"; appendHex(0x2a, 4) gives "002a".
        do {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        for (int i = count; i < width; ++i)
            appendChar('0');
        while (count > 0)
            appendChar(digits[--count]);
        return *this;
    }
    void clear()
    {
        m_size = 0;
        m_data[0] = '\0';
    }

    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return std::string_view(m_data, m_size); }

private:
    char m_data[N];
    std::size_t m_size = 0;
};

} // namespace Platform
