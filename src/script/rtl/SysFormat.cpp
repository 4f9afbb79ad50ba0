/*
 * Formats arguments by walking the format string once. Literal text is copied in runs, and each
 * directive's index, alignment, width, precision and type are parsed before its argument is
 * rendered and padded with spaces. The cursor i and the argument counter next are shared by the
 * lambdas takeArg and readNumber. So the order of the parsing steps decides which argument each
 * '*' and each directive consumes. Before padding, and before a long string is copied, the run's
 * string room is checked against the output so far plus what the directive can add.
 */
#include "script/rtl/SysFormat.h"

#include "script/ScriptMemoryRoom.h"
#include "script/rtl/SysNumbers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace hv::rtl {

namespace {

[[noreturn]] void Invalid(TStrView format) {
    throw EConvertError("Format '" + Utf8(format) + "' invalid or incompatible with argument");
}

// A width or precision is an Integer: one past its range cannot be honoured, and is refused
// rather than read as another number.
[[noreturn]] void OutOfRange(TStrView format, TStrView number) {
    throw EConvertError("Format '" + Utf8(format) + "' has a width or precision out of range (" +
                        Utf8(number) + ")");
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A width or precision of more than nine digits, from `first`; `i` is left after its last digit.
[[gnu::noinline]] int LongNumber(TStrView format, size_t first, size_t& i) {
    int64_t value = 0;
    // Digits stop adding once the value passes INT32_MAX, so the int64_t cannot overflow however
    // long the number. "3000000000" then raises.
    for (i = first; i < format.size() && IsDigit(format[i]); ++i)
        if (value <= INT32_MAX)
            value = value * 10 + (format[i] - u'0');
    if (value > INT32_MAX)
        OutOfRange(format, format.substr(first, i - first));
    return int(value);
}

[[noreturn]] void Missing(TStrView format) {
    throw EConvertError("No argument for format '" + Utf8(format) + "'");
}

// Precision is the minimum digit count without the sign: "-7" with precision 3 becomes "-007".
TStr ZeroPadded(TStr digits, int precision) {
    bool negative = !digits.empty() && digits[0] == u'-';
    if (negative)
        digits.erase(0, 1);
    if (precision > int(digits.size()))
        digits.insert(0, size_t(precision) - digits.size(), u'0');
    return negative ? u"-" + digits : digits;
}

} // namespace

TStr Format(TStrView format, const std::vector<TFormatArg>& args) {
    TStr out;
    size_t next = 0; // next argument
    size_t i = 0;
    auto takeArg = [&]() -> const TFormatArg& {
        if (next >= args.size())
            Missing(format);
        return args[next++];
    };
    auto readNumber = [&](int& n) -> bool {
        if (i < format.size() && format[i] == u'*') {
            const TFormatArg& a = takeArg();
            if (a.Kind != TFormatArg::TKind::Integer && a.Kind != TFormatArg::TKind::Int64)
                Invalid(format);
            // The range leaves out INT32_MIN, so negating a negative width later cannot overflow.
            if (a.Int < -INT32_MAX || a.Int > INT32_MAX)
                OutOfRange(format, Ascii(std::to_string(a.Int)));
            n = int(a.Int);
            ++i;
            return true;
        }
        // every digit counts: the width asked for is padded to in full (and charged), or refused;
        // nine digits cannot pass an Integer, a longer number is read on its own
        const size_t first = i;
        int value = 0;
        // Nine digits reach at most 999999999, below INT32_MAX. A tenth digit hands the whole
        // number to LongNumber, which rescans it from first.
        while (i < format.size() && i - first < 9 && IsDigit(format[i]))
            value = value * 10 + (format[i++] - u'0');
        if (i - first == 9 && i < format.size() && IsDigit(format[i]))
            value = LongNumber(format, first, i);
        n = value;
        return i > first;
    };
    while (i < format.size()) {
        char16_t c = format[i++];
        if (c != u'%') {
            // the text up to the next '%' in one piece
            size_t end = format.find(u'%', i);
            if (end == TStrView::npos)
                end = format.size();
            out += c;
            out.append(format.substr(i, end - i));
            i = end;
            continue;
        }
        if (i < format.size() && format[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // index ":"
        size_t save = i;
        int number = 0;
        // A '*' is not taken as an index. If no ':' follows the digits, i rewinds and they are
        // read again as the width. Example: "%1:d" sets next to 1, so arguments continue from the
        // second.
        if (i < format.size() && format[i] != u'*' && readNumber(number) && i < format.size() &&
            format[i] == u':') {
            if (number < 0)
                Invalid(format);
            next = size_t(number);
            ++i;
        } else {
            i = save;
        }
        bool left = false;
        if (i < format.size() && format[i] == u'-') {
            left = true;
            ++i;
        }
        int width = 0;
        readNumber(width);
        // A negative width taken from '*' means left alignment.
        if (width < 0) {
            left = true;
            width = -width;
        }
        int precision = -1;
        if (i < format.size() && format[i] == u'.') {
            ++i;
            // A "." followed by no digits means precision 0.
            if (!readNumber(precision))
                precision = 0;
        }
        if (i >= format.size())
            Invalid(format);
        // a width or precision pads the text it makes: the run must have room for that first
        script::CheckStringRoom(int64_t(out.size()) + std::max<int64_t>(width, precision));
        char16_t type = format[i++];
        // Lower-case types are folded to upper case, so each case label covers both.
        if (type >= u'a' && type <= u'z')
            type = char16_t(type - 32);
        TStr text;
        TStrView piece; // what the directive writes: text, or a string argument in place
        if (type == u'%') {
            text.assign(1, u'%');
        } else {
            const TFormatArg& a = takeArg();
            using K = TFormatArg::TKind;
            const bool isInt = a.Kind == K::Integer || a.Kind == K::Int64;
            switch (type) {
            case u'D':
                if (!isInt)
                    Invalid(format);
                text = ZeroPadded(IntToStr(a.Int), precision);
                break;
            case u'U':
                if (!isInt)
                    Invalid(format);
                text = ZeroPadded(
                    Ascii(std::to_string(a.Kind == K::Integer ? uint64_t(uint32_t(a.Int)) : uint64_t(a.Int))),
                    precision);
                break;
            case u'X':
                if (!isInt)
                    Invalid(format);
                text =
                    a.Kind == K::Integer ? IntToHex(int32_t(a.Int), precision) : IntToHex64(a.Int, precision);
                break;
            case u'E':
            case u'F':
            case u'G':
            case u'N':
            case u'M': {
                if (a.Kind != K::Float)
                    Invalid(format);
                if (type == u'E')
                    text = FloatToStrF(a.Float, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3);
                else if (type == u'G')
                    text = FloatToStrF(a.Float, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 0);
                else
                    text = FloatToStrF(a.Float,
                                       type == u'F'   ? TFloatFormat::ffFixed
                                       : type == u'N' ? TFloatFormat::ffNumber
                                                      : TFloatFormat::ffCurrency,
                                       18, precision < 0 ? 2 : precision);
                break;
            }
            case u'S':
                if (a.Kind != K::String && a.Kind != K::Char)
                    Invalid(format);
                if (a.Kind == K::Char)
                    text.assign(1, char16_t(a.Int));
                // A string argument is viewed in place; only a Char is first copied into text.
                piece = a.Kind == K::Char ? TStrView(text) : a.Text;
                if (precision >= 0 && size_t(precision) < piece.size())
                    piece = piece.substr(0, size_t(precision));
                break;
            case u'P': {
                if (a.Kind != K::Pointer && a.Kind != K::Object)
                    Invalid(format);
                text = IntToHex64(int64_t(reinterpret_cast<uintptr_t>(a.Ptr)), 16);
                break;
            }
            default:
                Invalid(format);
            }
        }
        if (type != u'S')
            piece = text;
        else if (piece.size() > size_t(width)) // a string argument: its text, not only the width
            script::CheckStringRoom(int64_t(out.size()) + int64_t(piece.size()));
        // Example: width 5 and piece "ab" give 3 spaces, before the piece or after it when
        // left-aligned.
        const size_t pad = int64_t(piece.size()) < width ? size_t(width) - piece.size() : 0;
        if (!left)
            out.append(pad, u' ');
        out += piece;
        if (left)
            out.append(pad, u' ');
    }
    return out;
}

} // namespace hv::rtl
