/*
 * Writes and reads the two BOLD roots in the component text form. Both directions are driven by
 * each class's VisitProps. TTextWriter, passed as the visitor, emits one line per property, names
 * record fields as dotted paths and puts collection items between item and end. TTextReader's
 * TFinder walks the same VisitProps to find the field that a dotted path names, then reads its
 * value from TLexer's tokens. Reading fills a fresh root that replaces the target only when the
 * whole text has parsed, and BOLDFormatFloat gives floats and date-times their fixed 18-digit
 * fraction.
 */
#include "plugins/partners/bold/BOLDStreamableData.h"

#include "foundation/text/Codec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace hv {

namespace {

// A visitor that does nothing; it tells record classes (which have VisitProps) from values.
struct TProbeVisitor {
    template <class T> void operator()(const char*, T&) {}
};
template <class T>
concept TRecordClass = requires(T& t, TProbeVisitor& v) {
    t.VisitProps(v);
};

template <class T> struct TIsCollection : std::false_type {};
template <class T> struct TIsCollection<TBOLDCollection<T>> : std::true_type {};

constexpr size_t TextLineLength = 64; // characters of a text on one line

// Case folding covers ASCII A-Z only, so every other byte, UTF-8 bytes included, must match
// exactly; keywords such as end, item, True, Null and enumeration names are compared with it.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- writing

// The lines of a text value: quoted runs of printable ASCII and #codes, at most 64 characters of
// the text per line.
std::vector<std::string> EncodeText(std::string_view utf8) {
    // Works on UTF-16 units, so a character outside the basic plane becomes two #codes, each at
    // most 0xFFFF, which is the limit the reader accepts. Example: it's is written as 'it'#39's',
    // because an apostrophe is always written as a code.
    const std::u16string w = Utf8ToUtf16(utf8);
    std::vector<std::string> lines;
    std::string cur;
    bool quoted = false;
    size_t taken = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const char16_t c = w[i];
        if (c >= 32 && c <= 126 && c != '\'') {
            if (!quoted) {
                cur += '\'';
                quoted = true;
            }
            cur += char(c);
        } else {
            if (quoted) {
                cur += '\'';
                quoted = false;
            }
            cur += '#';
            cur += std::to_string(unsigned(c));
        }
        // The break comes after 64 counted units, not 64 written characters, and only when more
        // units follow. A text of exactly 64 units therefore stays on one line and no empty last
        // line appears; an open quote is closed first because a quoted piece cannot span lines.
        if (++taken == TextLineLength && i + 1 < w.size()) {
            if (quoted) {
                cur += '\'';
                quoted = false;
            }
            lines.push_back(std::move(cur));
            cur.clear();
            taken = 0;
        }
    }
    if (quoted)
        cur += '\'';
    // An empty text still needs a value, so it is written as two apostrophes.
    if (cur.empty())
        cur = "''";
    lines.push_back(std::move(cur));
    return lines;
}

// Visitor that renders an object's properties as indented lines into FOut; FLevel is the indent at
// two spaces per level, and FPrefix is the dotted path of the enclosing record fields.
class TTextWriter {
public:
    explicit TTextWriter(std::string& out) : FOut(out) {}

    // Level and prefix are saved and restored, so the fields of a collection item are named from
    // the item itself, without the path of the record holding the collection, and the enclosing
    // object's writing resumes unchanged.
    template <class T> void WriteObject(T& obj, int level) {
        const int saved = FLevel;
        std::string savedPrefix = std::move(FPrefix);
        FLevel = level;
        FPrefix.clear();
        obj.VisitProps(*this);
        FLevel = saved;
        FPrefix = std::move(savedPrefix);
    }

    // Booleans and integers are always written, even at their defaults, while empty texts, a zero
    // date-time and an Empty variant are left out and so read back as the defaults of a fresh
    // root.
    void operator()(const char* name, bool& v) { Property(name, v ? "True" : "False"); }
    void operator()(const char* name, int32_t& v) { Property(name, std::to_string(v)); }
    void operator()(const char* name, std::string& v) {
        if (!v.empty())
            TextProperty(Path(name), v);
    }
    void operator()(const char* name, TBOLDDateTime& v) {
        if (v.Value != 0)
            Property(name, BOLDFormatFloat(v.Value));
    }
    void operator()(const char* name, TBOLDVariant& v) {
        using K = TBOLDVariant::TKind;
        switch (v.Kind) {
        case K::Empty:
            return;
        case K::Null:
            return Property(name, "Null");
        case K::Boolean:
            return Property(name, v.Bool ? "True" : "False");
        case K::Integer:
            return Property(name, std::to_string(v.Int));
        case K::Float:
            return Property(name, BOLDFormatFloat(v.Float));
        case K::Text:
            return TextProperty(Path(name), v.Text);
        }
    }
    // Each string takes one or more lines at the next level, its pieces joined by +. The closing
    // parenthesis goes on the last line of the last string, and an empty list writes nothing at
    // all.
    void operator()(const char* name, TBOLDStrings& v) {
        if (v.Strings.empty())
            return;
        Line(FLevel, Path(name) + ".Strings = (");
        for (size_t i = 0; i < v.Strings.size(); ++i) {
            std::vector<std::string> lines = EncodeText(v.Strings[i]);
            if (i + 1 == v.Strings.size())
                lines.back() += ')';
            WrappedLines(FLevel + 1, lines);
        }
    }
    // An empty collection is written as <> rather than left out. Items are written as item ...
    // end, the last end followed by > to close the list, and item fields sit two levels deeper.
    template <class T> void operator()(const char* name, TBOLDCollection<T>& c) {
        if (c.Count() == 0)
            return Line(FLevel, Path(name) + " = <>");
        Line(FLevel, Path(name) + " = <");
        size_t i = 0;
        for (auto& item : c) {
            Line(FLevel + 1, "item");
            WriteObject(*item, FLevel + 2);
            Line(FLevel + 1, ++i == c.Count() ? "end>" : "end");
        }
    }
    template <class E>
    requires std::is_enum_v<E>
    void operator()(const char* name, E& v) { Property(name, std::string(BOLDEnumName(v))); }
    // A record field appends its name and a dot to the prefix, so its own fields come out as
    // Name.Field; trimming back to the kept length restores the prefix for the sibling properties
    // that follow.
    template <TRecordClass T> void operator()(const char* name, T& sub) {
        const size_t keep = FPrefix.size();
        FPrefix += name;
        FPrefix += '.';
        sub.VisitProps(*this);
        FPrefix.resize(keep);
    }

private:
    std::string Path(const char* name) const { return FPrefix + name; }
    void Line(int level, std::string_view text) {
        FOut.append(size_t(level) * 2, ' ');
        FOut += text;
        FOut += "\r\n";
    }
    void Property(const char* name, const std::string& value) { Line(FLevel, Path(name) + " = " + value); }
    void WrappedLines(int level, const std::vector<std::string>& lines) {
        for (size_t i = 0; i < lines.size(); ++i)
            Line(level, i + 1 < lines.size() ? lines[i] + " +" : lines[i]);
    }
    // A text longer than one line starts on the next line, one level deeper.
    void TextProperty(const std::string& path, const std::string& value) {
        const std::vector<std::string> lines = EncodeText(value);
        // The length test counts the same UTF-16 units as EncodeText, so when it passes,
        // EncodeText produced exactly one line.
        if (Utf8ToUtf16(value).size() <= TextLineLength)
            return Line(FLevel, path + " = " + lines[0]);
        // Otherwise the name line ends after the equals sign, and the pieces follow one level
        // deeper, each but the last ending in +.
        Line(FLevel, path + " = ");
        WrappedLines(FLevel + 1, lines);
    }

    std::string& FOut;
    int FLevel = 0;
    std::string FPrefix;
};

// The root is written at level 1 under object ClassName, and every line, the final end included,
// ends in CR LF. The const_cast is needed only because VisitProps is non-const; the writer's
// overloads only read the fields.
template <class TRoot> std::string WriteRoot(const TRoot& root) {
    std::string out = "object ";
    out += root.ClassName();
    out += "\r\n";
    TTextWriter(out).WriteObject(const_cast<TRoot&>(root), 1);
    out += "end\r\n";
    return out;
}

// ---------------------------------------------------------------- reading

enum class TTokenKind { End, Symbol, String, Integer, Float, Char };

struct TToken {
    TTokenKind Kind = TTokenKind::End;
    std::string Text; // symbol, or the string's value (UTF-8), or the character
    int64_t Int = 0;
    double Float = 0;
    char Suffix = 0; // s, c or d after a number
    int Line = 1;
};

// Splits the text into the tokens of the component text form.
class TLexer {
public:
    explicit TLexer(std::string_view text) : FText(text) {}

    // Once the text is used up, this returns an End token carrying the line where input ran out,
    // and it keeps returning End on later calls.
    TToken Next() {
        SkipSpace();
        TToken t;
        t.Line = FLine;
        if (FPos >= FText.size())
            return t;
        const char c = FText[FPos];
        if (IsIdentStart(c)) {
            const size_t start = FPos;
            // Dots belong to a symbol, so a dotted property path arrives as one token; a trailing
            // or doubled dot is rejected here.
            while (FPos < FText.size() &&
                   (IsIdentStart(FText[FPos]) || IsDigit(FText[FPos]) || FText[FPos] == '.'))
                ++FPos;
            t.Kind = TTokenKind::Symbol;
            t.Text = std::string(FText.substr(start, FPos - start));
            if (t.Text.back() == '.' || t.Text.find("..") != std::string::npos)
                Fail(t.Line, "Invalid property name '" + t.Text + "'");
            return t;
        }
        if (c == '\'' || c == '#')
            return ReadString(t);
        // A minus always starts a number, so a lone - fails in ReadNumber with Number expected.
        if (IsDigit(c) || c == '-')
            return ReadNumber(t);
        // Anything else, such as =, (, ), <, >, : or +, becomes a one-character token.
        ++FPos;
        t.Kind = TTokenKind::Char;
        t.Text = std::string(1, c);
        return t;
    }

    [[noreturn]] static void Fail(int line, const std::string& what) {
        throw EBOLDReadError("Error reading the BOLD file, line " + std::to_string(line) + ": " + what);
    }

private:
    static bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void SkipSpace() {
        while (FPos < FText.size()) {
            const char c = FText[FPos];
            // A line is counted at LF or at a CR not followed by LF, so CR LF, a lone CR and a
            // lone LF each count once.
            if (c == '\n' || (c == '\r' && (FPos + 1 >= FText.size() || FText[FPos + 1] != '\n')))
                ++FLine;
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                break;
            ++FPos;
        }
    }

    // Quoted pieces and #codes with nothing between them, joined by "+" across lines.
    TToken ReadString(TToken& t) {
        std::u16string value;
        // Example: 'a'#39'b' yields one String token whose text is a'b; a + between pieces may
        // stand on another line.
        do {
            if (FText[FPos] == '\'') {
                ++FPos;
                // Pieces are joined as UTF-16 and converted to UTF-8 only at the end, so the
                // #codes of the two halves of a surrogate pair rejoin into one character.
                value += Utf8ToUtf16(ReadQuoted());
            } else {
                ++FPos; // '#'
                value += char16_t(ReadCharCode());
            }
        } while (NextPieceFollows());
        t.Kind = TTokenKind::String;
        t.Text = Utf16ToUtf8(value);
        return t;
    }

    // The rest of a quoted piece; a doubled apostrophe stands for one.
    std::string ReadQuoted() {
        std::string piece;
        for (;;) {
            // A quoted piece must close on its own line; reaching a line end or the end of the
            // text fails.
            if (FPos >= FText.size() || FText[FPos] == '\r' || FText[FPos] == '\n')
                Fail(FLine, "Unterminated string");
            const char c = FText[FPos++];
            if (c != '\'')
                piece += c;
            else if (FPos < FText.size() && FText[FPos] == '\'') {
                piece += '\'';
                ++FPos;
            } else
                return piece;
        }
    }

    unsigned ReadCharCode() {
        unsigned code = 0;
        size_t digits = 0;
        // A leading $ selects hexadecimal digits, so #$41 gives 65.
        const bool hex = FPos < FText.size() && FText[FPos] == '$';
        if (hex)
            ++FPos;
        while (FPos < FText.size()) {
            const char c = FText[FPos];
            unsigned d;
            if (IsDigit(c))
                d = unsigned(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                d = unsigned(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                d = unsigned(c - 'A' + 10);
            else
                break;
            code = code * (hex ? 16 : 10) + d;
            // Checked after every digit, so even a long run of digits fails before code can
            // overflow.
            if (code > 0xFFFF)
                Fail(FLine, "Character code out of range");
            ++FPos;
            ++digits;
        }
        if (digits == 0)
            Fail(FLine, "Character code expected after '#'");
        return code;
    }

    // True when another piece of the same string follows: directly, or after "+" (line breaks
    // and blanks allowed around it).
    bool NextPieceFollows() {
        // Pieces written with nothing between them continue the same string.
        if (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#'))
            return true;
        const size_t savedPos = FPos;
        const int savedLine = FLine;
        SkipSpace();
        if (FPos < FText.size() && FText[FPos] == '+') {
            ++FPos;
            SkipSpace();
            if (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#'))
                return true;
            Fail(FLine, "String expected after '+'");
        }
        // No + followed, so position and line go back to just after the string, and the whitespace
        // is left for the next token.
        FPos = savedPos;
        FLine = savedLine;
        return false;
    }

    // Scans an optional minus, digits, an optional fraction and exponent, and an optional s, c or
    // d suffix in either case; the suffix is stored lowercase and forces a Float.
    TToken ReadNumber(TToken& t) {
        const size_t start = FPos;
        bool isFloat = false;
        if (FText[FPos] == '-')
            ++FPos;
        const size_t intStart = FPos;
        while (FPos < FText.size() && IsDigit(FText[FPos]))
            ++FPos;
        if (FPos == intStart)
            Fail(t.Line, "Number expected");
        if (FPos < FText.size() && FText[FPos] == '.') {
            isFloat = true;
            ++FPos;
            const size_t fracStart = FPos;
            while (FPos < FText.size() && IsDigit(FText[FPos]))
                ++FPos;
            if (FPos == fracStart)
                Fail(t.Line, "Digits expected after the decimal point");
        }
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            isFloat = true;
            ++FPos;
            if (FPos < FText.size() && (FText[FPos] == '+' || FText[FPos] == '-'))
                ++FPos;
            const size_t expStart = FPos;
            while (FPos < FText.size() && IsDigit(FText[FPos]))
                ++FPos;
            if (FPos == expStart)
                Fail(t.Line, "Digits expected in the exponent");
        }
        const std::string_view number = FText.substr(start, FPos - start);
        if (FPos < FText.size()) {
            const char s = FText[FPos];
            if (s == 's' || s == 'c' || s == 'd' || s == 'S' || s == 'C' || s == 'D') {
                t.Suffix = char(s | 0x20);
                isFloat = true;
                ++FPos;
            }
            // A letter, digit or dot directly after the number, as in 12ab or 1.5s.2, makes the
            // number invalid instead of starting a new token.
            if (FPos < FText.size() &&
                (IsIdentStart(FText[FPos]) || IsDigit(FText[FPos]) || FText[FPos] == '.'))
                Fail(t.Line, "Invalid number");
        }
        // Example: 99999999999999999999 overflows int64, so from_chars fails here and the token
        // becomes a Float; an integer property then rejects it.
        if (!isFloat) {
            const auto r = std::from_chars(number.data(), number.data() + number.size(), t.Int);
            if (r.ec == std::errc() && r.ptr == number.data() + number.size()) {
                t.Kind = TTokenKind::Integer;
                return t;
            }
        }
        const auto r = std::from_chars(number.data(), number.data() + number.size(), t.Float);
        // Values out of double range and infinities are rejected, so every Float token holds a
        // finite number.
        if (r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(t.Float))
            Fail(t.Line, "Invalid number " + std::string(number));
        t.Kind = TTokenKind::Float;
        return t;
    }

    std::string_view FText;
    size_t FPos = 0;
    int FLine = 1;
};

// Reads the properties of the model's classes, guided by their VisitProps.
class TTextReader {
public:
    // Reads the first token at once, so FTok always holds the current, not yet consumed token.
    explicit TTextReader(std::string_view text) : FLexer(text) { Advance(); }

    // Accepts object followed by a class name, or by a name, a colon and a class name, then the
    // root's properties up to end; only the end of the text may follow.
    template <class TRoot> void ReadRoot(TRoot& root) {
        ExpectSymbol("object");
        if (FTok.Kind != TTokenKind::Symbol)
            Fail("Class name expected");
        Advance();
        if (IsChar(':')) { // an object name came first
            Advance();
            if (FTok.Kind != TTokenKind::Symbol)
                Fail("Class name expected");
            Advance();
        }
        ReadProperties(root);
        if (FTok.Kind != TTokenKind::End)
            Fail("Text after the end of the object");
    }

    // Properties up to and including "end".
    template <class T> void ReadProperties(T& obj) {
        for (;;) {
            if (FTok.Kind == TTokenKind::End)
                Fail("'end' expected");
            if (FTok.Kind != TTokenKind::Symbol)
                Fail("Property name expected");
            if (FTok.Text == "end" || EqualsNoCase(FTok.Text, "end")) {
                Advance();
                return;
            }
            // The name's line is kept, so an unknown property is reported where its name stands
            // rather than where its value ended.
            const std::string path = FTok.Text;
            const int line = FTok.Line;
            Advance();
            if (!IsChar('='))
                Fail("'=' expected after " + path);
            Advance();
            // Property names are matched case-sensitively by TFinder, while keywords such as end
            // compare without case.
            if (!ReadPath(obj, path))
                TLexer::Fail(line, "Property " + path + " does not exist");
        }
    }

    template <class T> bool ReadPath(T& obj, std::string_view path) {
        TFinder finder{*this, path};
        obj.VisitProps(finder);
        return finder.Found;
    }

    // Finds the property that a path names and reads its value.
    struct TFinder {
        TTextReader& R;
        std::string_view Path;
        bool Found = false;

        // Once Found is set, the remaining properties are skipped, so the first matching name
        // wins. A record field matches a path that starts with its name and a dot, and the rest is
        // looked up inside it: Sub.Field reads Field of Sub. A TBOLDStrings matches only its name
        // followed by .Strings, eight characters, and every other kind needs the exact name.
        template <class T> void operator()(const char* name, T& field) {
            if (Found)
                return;
            const std::string_view n(name);
            if constexpr (TRecordClass<T>) {
                if (Path.size() > n.size() + 1 && Path.substr(0, n.size()) == n && Path[n.size()] == '.')
                    Found = R.ReadPath(field, Path.substr(n.size() + 1));
            } else if constexpr (std::is_same_v<T, TBOLDStrings>) {
                if (Path.size() == n.size() + 8 && Path.substr(0, n.size()) == n &&
                    Path.substr(n.size()) == ".Strings") {
                    Found = true;
                    R.ReadValue(field);
                }
            } else if (Path == n) {
                Found = true;
                R.ReadValue(field);
            }
        }
    };

    void ReadValue(bool& v) {
        if (FTok.Kind == TTokenKind::Symbol && EqualsNoCase(FTok.Text, "True"))
            v = true;
        else if (FTok.Kind == TTokenKind::Symbol && EqualsNoCase(FTok.Text, "False"))
            v = false;
        else
            Fail("True or False expected");
        Advance();
    }
    void ReadValue(int32_t& v) {
        // The token holds an int64, so the range is checked before narrowing; 3000000000, for
        // example, fails.
        if (FTok.Kind != TTokenKind::Integer || FTok.Int < INT32_MIN || FTok.Int > INT32_MAX)
            Fail("Integer expected");
        v = int32_t(FTok.Int);
        Advance();
    }
    void ReadValue(std::string& v) {
        if (FTok.Kind != TTokenKind::String)
            Fail("String expected");
        v = std::move(FTok.Text);
        Advance();
    }
    void ReadValue(TBOLDDateTime& v) {
        // A date-time is a plain number, either an integer or a float; a float carrying an s, c or
        // d suffix is refused.
        if (FTok.Kind == TTokenKind::Integer)
            v.Value = double(FTok.Int);
        else if (FTok.Kind == TTokenKind::Float && FTok.Suffix == 0)
            v.Value = FTok.Float;
        else
            Fail("Date-time value expected");
        Advance();
    }
    void ReadValue(TBOLDVariant& v) {
        using K = TBOLDVariant::TKind;
        // Resetting first keeps fields of an earlier value, such as Text, from remaining beside
        // the new kind.
        v = TBOLDVariant();
        if (FTok.Kind == TTokenKind::Integer) {
            v.Kind = K::Integer;
            v.Int = FTok.Int;
        } else if (FTok.Kind == TTokenKind::Float) {
            v.Kind = K::Float;
            v.Float = FTok.Float;
        } else if (FTok.Kind == TTokenKind::String) {
            v.Kind = K::Text;
            v.Text = std::move(FTok.Text);
        } else if (FTok.Kind == TTokenKind::Symbol && EqualsNoCase(FTok.Text, "Null")) {
            v.Kind = K::Null;
        } else if (FTok.Kind == TTokenKind::Symbol &&
                   (EqualsNoCase(FTok.Text, "True") || EqualsNoCase(FTok.Text, "False"))) {
            v.Kind = K::Boolean;
            v.Bool = EqualsNoCase(FTok.Text, "True");
        } else {
            Fail("Variant value expected");
        }
        Advance();
    }
    // Reads ( and then String tokens until ); the lexer has already joined each string across +.
    // The old list is cleared only after ( has been seen.
    void ReadValue(TBOLDStrings& v) {
        if (!IsChar('('))
            Fail("'(' expected");
        Advance();
        v.Strings.clear();
        while (!IsChar(')')) {
            if (FTok.Kind != TTokenKind::String)
                Fail("String or ')' expected");
            v.Strings.push_back(std::move(FTok.Text));
            Advance();
        }
        Advance();
    }
    template <class T> void ReadValue(TBOLDCollection<T>& c) {
        if (!IsChar('<'))
            Fail("'<' expected");
        Advance();
        // Earlier items are replaced, so a collection named twice keeps only its last list.
        c = TBOLDCollection<T>();
        while (!IsChar('>')) {
            if (FTok.Kind != TTokenKind::Symbol || !EqualsNoCase(FTok.Text, "item"))
                Fail("'item' or '>' expected");
            // FItems counts items across all collections and nesting levels of the file and is
            // checked before Add creates the item.
            if (++FItems > BOLDMaxItems)
                Fail("More than " + std::to_string(BOLDMaxItems) + " items");
            Advance();
            ReadProperties(c.Add());
        }
        Advance();
    }
    template <class E>
    requires std::is_enum_v<E>
    void ReadValue(E& v) {
        if (FTok.Kind != TTokenKind::Symbol)
            Fail("Enumeration value expected");
        // The enumeration value is the index of its name in TBOLDEnumNames<E>::Names, matched
        // without case.
        const auto& names = TBOLDEnumNames<E>::Names;
        for (size_t i = 0; i < names.size(); ++i)
            if (EqualsNoCase(FTok.Text, names[i])) {
                v = E(i);
                Advance();
                return;
            }
        Fail("Invalid enumeration value " + FTok.Text);
    }
    // A record field can only be reached through a dotted path; giving it a value directly, as in
    // Sub = 1, fails.
    template <TRecordClass T> void ReadValue(T&) { Fail("A value cannot be given to an object"); }

private:
    void Advance() { FTok = FLexer.Next(); }
    bool IsChar(char c) const { return FTok.Kind == TTokenKind::Char && FTok.Text[0] == c; }
    void ExpectSymbol(const char* s) {
        if (FTok.Kind != TTokenKind::Symbol || !EqualsNoCase(FTok.Text, s))
            Fail(std::string("'") + s + "' expected");
        Advance();
    }
    // Errors report the line of the current token.
    [[noreturn]] void Fail(const std::string& what) { TLexer::Fail(FTok.Line, what); }

    TLexer FLexer;
    TToken FTok;
    size_t FItems = 0;
};

// The size is checked before any lexing. Parsing fills a default root, so properties absent from
// the text keep their defaults, and a thrown EBOLDReadError leaves root unchanged.
template <class TRoot> void ReadRootText(TRoot& root, std::string_view text) {
    if (text.size() > BOLDMaxTextSize)
        throw EBOLDReadError("The BOLD file is larger than " + std::to_string(BOLDMaxTextSize) + " bytes");
    TRoot fresh;
    TTextReader(text).ReadRoot(fresh);
    root = std::move(fresh); // only a text that loaded whole replaces the content
}

} // namespace

// Non-finite values and zero both give the zero layout. Example 72.5: %.15e gives exponent 1, so
// all 16 significant digits fit; the digits 7250000000000000 split after two into 72 and
// 50000000000000, padded to 72.500000000000000000.
std::string BOLDFormatFloat(double value) {
    if (!std::isfinite(value) || value == 0)
        return "0.000000000000000000";
    char buf[64];
    // 16 significant digits, fewer when the 18 fraction digits (after leading zeros) cannot hold them
    std::snprintf(buf, sizeof buf, "%.15e", value);
    int exp = std::atoi(std::strchr(buf, 'e') + 1);
    // The first digit of a value with a negative exponent exp stands at fraction place -exp, so
    // only 19 + exp digits fit in 18 places; 1e-5 keeps 14. At exponent -19 or lower none fit, and
    // a signed zero is returned.
    const int significant = std::min(16, 19 + exp);
    if (significant <= 0)
        return value < 0 ? "-0.000000000000000000" : "0.000000000000000000";
    std::snprintf(buf, sizeof buf, "%.*e", significant - 1, value);
    // Read again because rounding to fewer digits can raise the exponent, as when 9.99...e-1
    // becomes 1.0e+00.
    exp = std::atoi(std::strchr(buf, 'e') + 1);
    std::string digits;
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    std::string out = value < 0 ? "-" : "";
    std::string intPart, frac;
    if (exp >= 0) {
        const size_t intLen = size_t(exp) + 1;
        intPart = digits.substr(0, std::min(intLen, digits.size()));
        intPart.append(intLen - intPart.size(), '0');
        if (digits.size() > intLen)
            frac = digits.substr(intLen);
    } else {
        intPart = "0";
        // Zeros before the first digit: an exponent of -3 gives two of them.
        frac.assign(size_t(-exp - 1), '0');
        frac += digits;
    }
    if (frac.size() > 18)
        frac.resize(18);
    frac.append(18 - frac.size(), '0');
    return out + intPart + "." + frac;
}

std::string TBOLDStreamableData::AsString() const {
    return WriteText();
}

void TBOLDStreamableData::SetAsString(std::string_view text) {
    ReadText(text);
}

// Every line written ends in CR LF, the last end included, so the split stops exactly after it
// without an empty last entry.
void TBOLDStreamableData::SaveToStrings(std::vector<std::string>& lines) const {
    lines.clear();
    const std::string text = WriteText();
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

// Joining with CR LF gives the same text AsString would produce for these lines.
void TBOLDStreamableData::LoadFromStrings(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    ReadText(text);
}

// Both roots go through the same templates; only the concrete type passed to them differs.
std::string TBOLDStreamableOutgoingData::WriteText() const {
    return WriteRoot(*this);
}
void TBOLDStreamableOutgoingData::ReadText(std::string_view text) {
    ReadRootText(*this, text);
}
std::string TBOLDStreamableIncomingData::WriteText() const {
    return WriteRoot(*this);
}
void TBOLDStreamableIncomingData::ReadText(std::string_view text) {
    ReadRootText(*this, text);
}

} // namespace hv
