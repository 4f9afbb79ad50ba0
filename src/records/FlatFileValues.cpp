// Reading and writing field values: raw text, integers, dates and currency amounts.
#include "foundation/text/Codec.h"
#include "records/FlatFile.h"
#include "records/RecordText.h"

#include <algorithm>

namespace hv::records {

namespace {

// Wraps the value in single quotes for error messages, converting its CP-1252 bytes to UTF-8 so
// the integer and date errors show the text as it was read.
std::string ShowValue(std::string_view bytes) {
    std::string out(1, '\'');
    out += Cp1252ToUtf8(bytes);
    out += '\'';
    return out;
}

// Component q of a field value split at c; with no component delimiter the whole value is
// component 1.
std::string_view Component(std::string_view value, char c, int q) {
    // A zero delimiter means the field has no components. Component 1 is then the whole value and
    // every other component is empty.
    if (c == 0)
        return q == 1 ? value : std::string_view();
    size_t pos = 0;
    // Skips q-1 delimiters; if they run out, the component is absent and reads as empty. Example:
    // "DOE^JOHN^Q" with '^' and q 2 returns "JOHN"; q 4 finds no third '^' and returns empty.
    for (int k = 1; k < q; ++k) {
        size_t hit = value.find(c, pos);
        if (hit == std::string_view::npos)
            return {};
        pos = hit + 1;
    }
    size_t end = value.find(c, pos);
    return value.substr(pos, (end == std::string_view::npos ? value.size() : end) - pos);
}

} // namespace

std::string TClaimField::HeadOfMessage() const {
    return std::string(ClassName()) + ": Record = " + (FOwner ? FOwner->ClaimRecordName : std::string()) +
           ": Field = " + std::string(FName);
}

std::string_view TClaimField::ValueView() const {
    // A component reads its slice out of its parent's value, recursively, so nested components
    // resolve from the top field down.
    if (FSubFieldOwner)
        return Component(FSubFieldOwner->ValueView(), FSubFieldOwner->SubClaimFieldDelimiter, FPosition);
    const TClaimRecord& rec = *FOwner;
    if (rec.ClaimRecordType() == TClaimRecordType::crtFixed) {
        std::string_view text = rec.ClaimRecordData();
        // Positions are 1-based and inclusive. A record shorter than the end, or an end below 1,
        // reads as empty rather than partly. Example: start 5, end 8 on "ABCDEFGHIJ" gives "EFGH".
        if (FEndPos < 1 || static_cast<int>(text.size()) < FEndPos)
            return {};
        int start = std::max(FStartPos, 1);
        return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(FEndPos - start + 1));
    }
    return rec.Item(FPosition);
}

std::string TClaimField::RawValue() const {
    return std::string(ValueView());
}

void TClaimField::SetRawValue(std::string_view value) {
    TClaimRecord& rec = *FOwner;
    std::string v(value);
    // Case folding and filtering happen before any layout step, so the width and length checks
    // below see the final bytes. An empty ValidChars keeps every byte.
    if (rec.Owner() && rec.Owner()->AllUppercase)
        v = UpperCaseCp1252(v);
    if (!ValidChars.empty()) {
        std::string kept;
        for (char c : v)
            if (ValidChars.find(c) != std::string::npos)
                kept += c;
        v = TrimBytes(kept);
    }
    if (rec.ClaimRecordType() == TClaimRecordType::crtFixed) {
        if (FSubFieldOwner) {
            // A component of a fixed field: the parent's range receives the parent value with
            // this component replaced.
            const char c = FSubFieldOwner->SubClaimFieldDelimiter;
            if (c == 0)
                throw Exception(HeadOfMessage() + ":Component delimiter is not set!");
            // The field is blank-filled: its components end where its text does.
            std::string parent = FSubFieldOwner->RawValue();
            // Trailing blanks are removed first. A wholly blank parent becomes empty, because
            // find_last_not_of returns npos and npos + 1 is 0.
            parent.erase(parent.find_last_not_of(' ') + 1);
            int comps = static_cast<int>(std::count(parent.begin(), parent.end(), c));
            // Missing delimiters are appended so the target component exists. Example: parent
            // "A^B", position 4: one '^' is present, two are appended to give "A^B^^", and the
            // value then goes after the last '^'.
            if (comps < FPosition - 1)
                parent.append(static_cast<size_t>(FPosition - 1 - comps), c);
            size_t pos = 0;
            for (int k = 1; k < FPosition; ++k)
                pos = parent.find(c, pos) + 1;
            size_t end = parent.find(c, pos);
            parent.replace(pos, (end == std::string::npos ? parent.size() : end) - pos, v);
            // The rebuilt parent goes through the parent's own SetRawValue, which applies its
            // filters and writes its fixed range.
            FSubFieldOwner->SetRawValue(parent);
            return;
        }
        std::string text = rec.ClaimRecordData();
        // A fixed write needs the record to be at least as long as the field's end; this path
        // never lengthens the record.
        if (FEndPos < 1 || static_cast<int>(text.size()) < FEndPos)
            throw Exception("AnsiString is not long enough to fill!");
        int start = std::max(FStartPos, 1);
        size_t width = static_cast<size_t>(FEndPos - start + 1);
        // The value is cut to the width and blank-padded to it. Example: start 3, end 6 gives
        // width 4; "AB" is stored as "AB  " and "ABCDEF" as "ABCD".
        std::string cell = v.substr(0, width);
        cell.resize(width, ' ');
        text.replace(static_cast<size_t>(start - 1), width, cell);
        rec.StoreDirect(std::move(text));
        return;
    }
    // For delimited records the start position acts as a minimum length and a positive end
    // position as a maximum; longer values are cut and then trimmed. An empty value skips both
    // checks.
    if (!v.empty()) {
        if (static_cast<int>(v.size()) < FStartPos)
            throw Exception(rec.ClaimRecordName + ":" + std::string(FName) + ": Value is too small - " +
                            std::to_string(v.size()) + " " + std::to_string(FStartPos));
        if (FEndPos > 0 && static_cast<int>(v.size()) > FEndPos)
            v = TrimBytes(std::string_view(v).substr(0, static_cast<size_t>(FEndPos)));
    }
    // A #0 component delimiter would put NUL bytes into the record.
    if (FSubFieldOwner && FSubFieldOwner->SubClaimFieldDelimiter == 0)
        throw Exception(HeadOfMessage() + ":Component delimiter is not set!");
    rec.WriteDelimited(*this, v);
}

std::string TClaimField::AsString() const {
    // Pure ASCII is returned as it is; one byte of 0x80 or above sends the whole value through the
    // CP-1252 conversion.
    std::string_view raw = ValueView();
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80)
            return Cp1252ToUtf8(raw);
    return std::string(raw); // ASCII reads the same in both
}

void TClaimField::SetAsString(std::string_view utf8) {
    SetRawValue(Utf8ToCp1252(utf8));
}

bool TClaimField::IsBlank() const {
    return IsBlankBytes(RawValue());
}

int TClaimField::AsInteger() const {
    std::string_view raw = ValueView();
    int value = 0;
    if (!TryStrToIntStrict(raw, value))
        throw EConvertError(ShowValue(raw) + " is not a valid integer value");
    return value;
}

void TClaimField::SetAsInteger(int value) {
    WriteInteger(value);
}

// Zeros go in front of a minus sign ("00-5"), as the record formats have always had it.
void TClaimField::WriteInteger(int64_t value) {
    // Example: -5 in a fixed field of length 4 becomes "-5" and then "00-5"; 12345 in that field
    // raises. Delimited fields pad to the start position instead.
    std::string digits = std::to_string(value);
    const bool fixed = FOwner->ClaimRecordType() == TClaimRecordType::crtFixed;
    const int width = fixed ? ClaimFieldLength() : FStartPos;
    if (fixed && static_cast<int>(digits.size()) > width)
        throw Exception(HeadOfMessage() + ":Integer is too large for field!");
    // Cutting a number to a delimited field's maximum would store other digits: refuse it instead.
    if (!fixed && FEndPos > 0 && static_cast<int>(digits.size()) > FEndPos)
        throw Exception(HeadOfMessage() + ":Integer is too large for field!");
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    SetRawValue(digits);
}

TDateTime TClaimField::AsDateTime() const {
    std::string raw = RawValue();
    // The default is mmddyyyy, and lower-casing lets "YYYYMMDD" take the same branch as
    // "yyyymmdd".
    std::string format = ClaimFieldFormat.empty() ? std::string("mmddyyyy") : ClaimFieldFormat;
    for (char& c : format)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    auto invalid = [&]() { return EConvertError(ShowValue(raw) + " is not a valid date"); };
    // Reads a number from a slice of the raw text. A slice that starts past the end is passed as
    // empty, and any rejected slice raises "is not a valid date".
    auto part = [&](size_t from, size_t len) {
        int v = 0;
        std::string_view piece =
            from < raw.size() ? std::string_view(raw).substr(from, len) : std::string_view();
        if (!TryStrToIntStrict(piece, v))
            throw invalid();
        return v;
    };
    TDateTime date = 0;
    if (format == "mmddyyyy") {
        // Example: "12252023" gives year part(4,4) = 2023, month part(0,2) = 12 and day part(2,2)
        // = 25.
        if (!TryEncodeDate(part(4, 4), part(0, 2), part(2, 2), date))
            throw invalid();
        return date;
    }
    if (format == "yyyymmdd" || format == "yyyymmddhhnn") {
        if (!TryEncodeDate(part(0, 4), part(4, 2), part(6, 2), date))
            throw invalid();
        // Text past eight characters is read as hours and minutes at offsets 8 and 10 under either
        // format, so "202312251430" gives 14:30 on that date.
        if (raw.size() > 8) {
            TDateTime time = 0;
            if (!TryEncodeTime(part(8, 2), part(10, 2), 0, 0, time))
                throw invalid();
            date = ComposeDateTime(date, time);
        }
        return date;
    }
    if (!TryParseRecordDateTime(format, raw, date))
        throw invalid();
    return date;
}

void TClaimField::SetAsDateTime(TDateTime value) {
    std::string text = FormatRecordDateTime(ClaimFieldFormat.empty() ? "mmddyyyy" : ClaimFieldFormat, value);
    const int length = ClaimFieldLength();
    // A length of zero or below skips this check.
    if (length > 0 && static_cast<int>(text.size()) > length)
        throw Exception(HeadOfMessage() + ":DateTime is too large for field!");
    SetRawValue(text);
}

bool TClaimField::IsValidDateTime() const {
    try {
        // An empty value, a result at or below zero, or an Exception raised while parsing all
        // count as invalid.
        return !RawValue().empty() && AsDateTime() > 0;
    } catch (const Exception&) {
        return false;
    }
}

Currency TClaimField::AsCurrency() const {
    // Fixed fields hold whole hundredths as an integer: AsInteger 12345 becomes 123.45 after
    // scaling by Scale/100. Delimited text that TryStrToCurr rejects reads as a default Currency.
    if (FOwner->ClaimRecordType() == TClaimRecordType::crtFixed)
        return Currency{static_cast<int64_t>(AsInteger()) * (Currency::Scale / 100)};
    Currency value;
    return TryStrToCurr(RawValue(), value) ? value : Currency{};
}

void TClaimField::SetAsCurrency(Currency value) {
    // Fixed fields go through WriteInteger, so its padding and width rules apply. Example: 123.459
    // is stored as the integer 12345.
    if (FOwner->ClaimRecordType() == TClaimRecordType::crtFixed) {
        WriteInteger(value.Value / (Currency::Scale / 100)); // cents, truncated toward zero
        return;
    }
    // With CurrencyIgnoreFormatOnZero set, zero is written as "0" whatever CurrencyFormat would
    // give. Text longer than the end position raises here instead of being cut by SetRawValue.
    std::string text =
        CurrencyIgnoreFormatOnZero && value.Value == 0 ? std::string("0") : FormatCurr(CurrencyFormat, value);
    if (FEndPos > 0 && static_cast<int>(text.size()) > FEndPos)
        throw Exception(HeadOfMessage() + ":Integer is too large for field!");
    SetRawValue(text);
}

Currency TClaimField::AsCurrencyDef(Currency defaultValue) const {
    // Unlike AsCurrency, this parses text for both record kinds and returns the given default when
    // parsing fails.
    Currency value;
    return TryStrToCurr(RawValue(), value) ? value : defaultValue;
}

} // namespace hv::records
