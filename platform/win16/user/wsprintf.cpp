// wsprintf: the platform's small formatter, writing at most 1024 bytes.

#include <cstring>

#include "platform/win16/system.h"
#include "platform/win16/user.h"

namespace win16::user {

namespace {

constexpr size_t kOutputLimit = 1024;  // bytes written, the terminating NUL included
constexpr int kMaxField = 1024;        // wider fields could not fit the output anyway

// Characters past the limit are dropped silently, so callers need no checks of their own. `n_`
// never exceeds 1023, which leaves Finish room for the NUL.
class Output {
public:
    explicit Output(char* out) : out_(out) {}
    void Put(char c) {
        if (n_ + 1 < kOutputLimit)
            out_[n_++] = c;
    }
    void Repeat(char c, int count) {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
    void Finish() { out_[n_] = '\0'; }
    size_t Count() const { return n_; }

private:
    char* out_;
    size_t n_ = 0;
};

// A precision of -1 means none was given, which differs from 0: "%.0d" prints nothing for the
// value 0.
struct Conversion {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
};

// Moves `p` past all the digits even once the value is capped at 1024. Growth stops at 1024 or
// more, so `v` never exceeds 10239 and cannot overflow. Without digits the result is 0, so "%.d"
// means precision 0.
int ReadNumber(const char*& p) {
    int v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < kMaxField)
            v = v * 10 + (*p - '0');
        ++p;
    }
    return v < kMaxField ? v : kMaxField;
}

// Writes `body` (its `length` bytes) after `prefix`, padded to the field width.
void PutField(Output& o, const Conversion& s, const char* prefix, const char* body, int length,
              int zeros) {
    const int prefixLength = static_cast<int>(std::strlen(prefix));
    // For -42 in a width of 6 the pad is 6 - 1 - 0 - 2 = 3. That gives "   -42", "-00042" with the
    // zero flag, or "-42   " with the left flag, which overrides zero. Zero padding goes after the
    // prefix so that the sign stays in front.
    int pad = s.width - prefixLength - zeros - length;
    if (pad < 0)
        pad = 0;
    if (!s.left && !s.zero)
        o.Repeat(' ', pad);
    for (const char* c = prefix; *c; ++c)
        o.Put(*c);
    if (!s.left && s.zero)
        o.Repeat('0', pad);
    o.Repeat('0', zeros);
    for (int i = 0; i < length; ++i)
        o.Put(body[i]);
    if (s.left)
        o.Repeat(' ', pad);
}

void PutNumber(Output& o, const Conversion& s, uint32_t magnitude, bool negative, unsigned base,
               bool upper) {
    // Digits come out lowest first and are reversed into `body`. Sixteen bytes suffice, as a
    // 32-bit value has at most 10 decimal or 8 hexadecimal digits.
    char digits[16];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (magnitude != 0) {
        digits[n++] = set[magnitude % base];
        magnitude /= base;
    }
    if (n == 0 && s.precision != 0)
        digits[n++] = '0';
    char body[16];
    for (int i = 0; i < n; ++i)
        body[i] = digits[n - 1 - i];
    // The precision is a minimum number of digits: "%.4d" of -42 adds two zeros and prints
    // "-0042".
    const int zeros = s.precision > n ? s.precision - n : 0;
    const char* prefix = negative ? "-" : "";
    // A lone 0 digit is printed without the hexadecimal prefix.
    if (base == 16 && s.alternate && !(n == 1 && body[0] == '0'))
        prefix = upper ? "0X" : "0x";
    Conversion field = s;
    if (s.precision >= 0)
        field.zero = false;  // a precision gives the digits; pad with spaces
    PutField(o, field, prefix, body, n, zeros);
}

// Expands the format into `out` and returns the length without the NUL, at most 1023. A null `out`
// returns 0 before any argument is read; a null format gives an empty string.
int16_t Format(char* out, const char* format, va_list args) {
    if (!out)
        return 0;
    Output o(out);
    for (const char* p = format ? format : ""; *p;) {
        if (*p != '%') {
            o.Put(*p++);
            continue;
        }
        ++p;
        Conversion s;
        // Flags may come in any order and repeat. In "%08lX" the 0 is taken here as a flag, which
        // leaves 8 as the width.
        for (;; ++p) {
            if (*p == '-') {
                s.left = true;
            } else if (*p == '0') {
                s.zero = true;
            } else if (*p == '#') {
                s.alternate = true;
            } else {
                break;
            }
        }
        s.width = ReadNumber(p);
        if (*p == '.') {
            ++p;
            s.precision = ReadNumber(p);
        }
        bool wide = false;
        if (*p == 'l' || *p == 'L') {
            wide = true;
            ++p;
        }
        const char type = *p;
        // A format that ends inside a conversion stops here; stepping on would carry `p` past the
        // terminating NUL.
        if (type == '\0')
            break;
        ++p;
        switch (type) {
            case 'd':
            case 'i': {
                // Without `l` the argument is cut to 16 bits, the size of the platform's int:
                // 40000 prints as -25536.
                int32_t v = wide ? va_arg(args, int32_t) : static_cast<int16_t>(va_arg(args, int));
                // Negated as unsigned, so the lowest value, -2147483648, gets its magnitude
                // without signed overflow.
                uint32_t magnitude =
                    v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                PutNumber(o, s, magnitude, v < 0, 10, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                // The same cut without a sign: -1 prints as 65535 with "%u" and ffff with "%x".
                uint32_t v = wide ? va_arg(args, uint32_t)
                                  : static_cast<uint16_t>(va_arg(args, unsigned int));
                PutNumber(o, s, v, false, type == 'u' ? 10 : 16, type == 'X');
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                // A NUL would end the output string early, so it writes nothing, not even its
                // padding.
                if (c != '\0')
                    PutField(o, s, "", &c, 1, 0);
                break;
            }
            case 's': {
                const char* str = va_arg(args, const char*);
                if (!str)
                    str = "(null)";
                int length = 0;
                // A precision caps the length, so "%.3s" of "hello" gives "hel". Counting stops at
                // 1024 because more could not be output.
                while (str[length] && (s.precision < 0 || length < s.precision) &&
                       length < static_cast<int>(kOutputLimit)) {
                    ++length;
                }
                PutField(o, s, "", str, length, 0);
                break;
            }
            default:
                o.Put(type);  // "%%" and anything unknown: the character itself
                break;
        }
    }
    o.Finish();
    return static_cast<int16_t>(o.Count());
}

}  // namespace

}  // namespace win16::user

int16_t wvsprintf(char* out, const char* format, va_list args) {
    WIN16_TRACE("wvsprintf", "\"%s\"", format ? format : "(null)");
    return win16::user::Format(out, format, args);
}

int16_t wsprintf(char* out, const char* format, ...) {
    WIN16_TRACE("wsprintf", "\"%s\"", format ? format : "(null)");
    va_list args;
    va_start(args, format);
    int16_t n = win16::user::Format(out, format, args);
    va_end(args);
    return n;
}
