// SPDX-License-Identifier: BSD-2-Clause
// vsnprintf for the conversions the programs print: %s, %.*s, %c, %d, %u, %x with a width,
// a "-" flag, a zero fill and the l and ll sizes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace {

// Expands a printf-style format into a caller's buffer without ever writing past its size.
// vsnprintf walks the format once, reading flags, width, precision and size in that order, and
// hands each converted piece to put_field, which pads it. Every character ends up in Output::put,
// which counts it even when there is no room to store it, so the final length is that of the
// untruncated text. snprintf only wraps its arguments in a va_list.
struct Output {
    char* buffer;
    size_t size;
    size_t length = 0;

    void put(char c) {
        // The strict test keeps one place for the NUL: with size 4, positions 0 to 2 are stored.
        // With size 0 nothing is, so a null buffer is never touched.
        if (length + 1 < size) buffer[length] = c;
        ++length;
    }
};

void put_field(Output& out, const char* text, size_t length, int width, bool left, char fill) {
    int padding = width > static_cast<int>(length) ? width - static_cast<int>(length) : 0;
    // The sign goes out before the zeros: -42 with width 5 and zero fill has padding 2, counted
    // with the sign included, and gives "-0042".
    if (!left && fill == '0' && length > 0 && text[0] == '-') {
        out.put('-');
        ++text;
        --length;
    }
    if (!left) {
        while (padding-- > 0) out.put(fill);
    }
    for (size_t position = 0; position < length; ++position) out.put(text[position]);
    if (left) {
        while (padding-- > 0) out.put(' ');
    }
}

}  // namespace

extern "C" int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
    Output out{buffer, size};
    for (; *format != '\0'; ++format) {
        if (*format != '%') {
            out.put(*format);
            continue;
        }
        ++format;
        bool left = false;
        char fill = ' ';
        for (; *format == '-' || *format == '0'; ++format) {
            if (*format == '-')
                left = true;
            else
                fill = '0';
        }
        int width = 0;
        if (*format == '*') {
            width = va_arg(arguments, int);
            ++format;
        }
        for (; *format >= '0' && *format <= '9'; ++format) width = width * 10 + (*format - '0');
        // -1 means that no precision was given; a bare "." means 0. Numbers are parsed past it but
        // ignore it.
        int precision = -1;
        if (*format == '.') {
            ++format;
            precision = 0;
            if (*format == '*') {
                precision = va_arg(arguments, int);
                ++format;
            }
            for (; *format >= '0' && *format <= '9'; ++format) {
                precision = precision * 10 + (*format - '0');
            }
        }
        int long_count = 0;
        for (; *format == 'l'; ++format) ++long_count;
        if (*format == 'z') ++format;
        char digits[24];
        switch (*format) {
            case 's': {
                const char* text = va_arg(arguments, const char*);
                if (text == nullptr) text = "(null)";
                size_t length = 0;
                // The precision is tested before the character is read, so "%.*s" can print text
                // that has no NUL within that length.
                while ((precision < 0 || length < static_cast<size_t>(precision)) &&
                       text[length] != '\0') {
                    ++length;
                }
                put_field(out, text, length, width, left, ' ');
                break;
            }
            case 'c':
                digits[0] = static_cast<char>(va_arg(arguments, int));
                put_field(out, digits, 1, width, left, ' ');
                break;
            case 'd':
            case 'u':
            case 'x':
            case 'X': {
                bool is_signed = *format == 'd';
                uint64_t value = 0;
                bool negative = false;
                if (long_count >= 2) {
                    value = va_arg(arguments, uint64_t);
                } else {
                    // One l, or z, still takes 32 bits, the size of long and size_t here; ll alone
                    // takes 64.
                    value = va_arg(arguments, unsigned);
                    // Widens the sign to 64 bits, so that -1, read as 0xFFFFFFFF, is seen as
                    // negative below.
                    if (is_signed)
                        value =
                            static_cast<uint64_t>(static_cast<int64_t>(static_cast<int>(value)));
                }
                if (is_signed && static_cast<int64_t>(value) < 0) {
                    negative = true;
                    // Negating in unsigned arithmetic also holds for the lowest int64_t, whose
                    // magnitude no int64_t can hold.
                    value = 0 - value;
                }
                unsigned base = *format == 'x' || *format == 'X' ? 16 : 10;
                const char* letters = *format == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                char reversed[24];
                size_t count = 0;
                // Digits come out lowest first and are turned round below. The test at the end
                // lets zero print as "0".
                do {
                    reversed[count++] = letters[value % base];
                    value /= base;
                } while (value != 0);
                size_t length = 0;
                if (negative) digits[length++] = '-';
                while (count > 0) digits[length++] = reversed[--count];
                put_field(out, digits, length, width, left, fill);
                break;
            }
            case '%':
                out.put('%');
                break;
            default:
                // A format ending in a lone % also lands here, on its NUL; returning keeps the
                // loop from stepping past the end.
                return -1;
        }
    }
    // Truncated text ends at the last place: "KORVEL" with size 4 leaves "KOR" and returns 6.
    if (size > 0) buffer[out.length < size ? out.length : size - 1] = '\0';
    return static_cast<int>(out.length);
}

extern "C" int snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}
