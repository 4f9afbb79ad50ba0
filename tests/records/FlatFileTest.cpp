// The flat-file engine: fixed and delimited fields, end marks, writes with limits, typed values,
// parsing by record identifier, counters, output and progress.
#include "records/FlatFile.h"
#include "foundation/io/Stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace hv;
using namespace hv::records;

namespace {

// A plain file of records built by code (the base file knows no parsing).
class TTestFile : public TTarvikFlatFile {
public:
    // Only the name is overridden. Parse on this class throws EAbstractError, as the counter test
    // shows.
    const char* ClassName() const override { return "TTestFile"; }
};

// Two record classes with identifiers, and one sharing an identifier with the first.
class TRecA : public TTarvikFlatFileRecordWithID {
public:
    using TTarvikFlatFileRecordWithID::TTarvikFlatFileRecordWithID;
    // The descriptor is a function-local static, so every call returns the same object. The file's
    // registration list stores its address.
    static const TRecordClass& Class() {
        static const TRecordClass c{"NM1", "TRecA", &MakeRecordOf<TRecA>};
        return c;
    }
    const char* ClassName() const override { return "TRecA"; }
    std::string_view ClassRecordID() const override { return "NM1"; }

protected:
    // Item 1 is not defined here: the lookup test finds "record id" as ClaimField(1). Amount has
    // maximum length 8 and formats currency with the picture "0.00".
    void DefineFields() override {
        AddNewField(2, "Kind", 0, 0);
        AddNewField(3, "Last", 0, 0);
        AddNewField(4, "Name", 0, 0);
        TClaimField* amount = AddNewField(5, "Amount", 0, 8);
        amount->CurrencyFormat = "0.00";
    }
};

// "NM" is a prefix of "NM1". The parse test relies on this to show that the longest identifier is
// tried first.
class TRecB : public TTarvikFlatFileRecordWithID {
public:
    using TTarvikFlatFileRecordWithID::TTarvikFlatFileRecordWithID;
    static const TRecordClass& Class() {
        static const TRecordClass c{"NM", "TRecB", &MakeRecordOf<TRecB>};
        return c;
    }
    std::string_view ClassRecordID() const override { return "NM"; }

protected:
    void DefineFields() override { AddNewField(2, "Only", 0, 0); }
};

// TRecA2 shares TRecA's identifier and is registered after it. Parsing must still choose TRecA.
class TRecA2 : public TRecA {
public:
    using TRecA::TRecA;
    static const TRecordClass& Class() {
        static const TRecordClass c{"NM1", "TRecA2", &MakeRecordOf<TRecA2>};
        return c;
    }
    const char* ClassName() const override { return "TRecA2"; }
};

class TIdFile : public TTarvikFlatFileWithRecordIDs {
public:
    const char* ClassName() const override { return "TIdFile"; }

protected:
    // The order of registration matters: for identifiers that are the same, the class pushed first
    // is the one used.
    void RegisterRecordClasses(TTarvikFlatFileRecordWithIDClassList& list) override {
        list.push_back(&TRecA::Class());
        list.push_back(&TRecA2::Class());
        list.push_back(&TRecB::Class());
    }
};

// Collects each parse warning text in the order received, so a test can compare the whole list.
struct TWarnings : ITarvikFlatFileCallback {
    std::vector<std::string> Messages;
    void ParseWarning(const std::string& msg) override { Messages.push_back(msg); }
};

// A record on a file with the given delimiter and terminator, with fields of no limits.
struct TDelimitedFixture {
    TTestFile File;
    TClaimRecord Rec{&File};
    // Start and end positions of 0 put no length limits on the fields. The text is set only after
    // all fields exist, so every item can be read from it.
    TDelimitedFixture(char d, char t, std::string text, int fields = 8) {
        File.Delimiter = d;
        File.Terminator = t;
        Rec.SetClaimRecordType(TClaimRecordType::crtVariable);
        for (int i = 1; i <= fields; ++i)
            Rec.AddNewField(i, "F" + std::to_string(i), 0, 0);
        Rec.SetClaimRecordData(std::move(text));
    }
    // The item must have been added; the pointer is dereferenced unchecked.
    TClaimField& F(int i) { return *Rec.ClaimField(i); }
};

// Turns a thrown std::exception into its message so tests can compare exact texts. Any other
// thrown type is not caught here.
std::string Message(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

// Reads of delimited fields: items, end marks, a real '~' at the end of the text.
TEST(FlatFileRead, DelimitedItemsAndEndMarks) {
    // Items count from 1, with the record name as item 1. In "PID|||X|", item 4 is "X" and item 5
    // is the empty text after the trailing '|'. When the terminator differs from the delimiter,
    // the last character is cut off as the end mark, whatever it is.
    struct Case {
        char d, t;
        const char* text;
        int item;
        const char* expected;
    } cases[] = {
        {'|', '|', "PID|||X|", 4, "X"},
        {'|', '|', "PID|||X|", 5, ""},
        {'|', '|', "PID|||X|", 9, ""},    // beyond the last item
        {'|', '|', "PID|A", 2, "A"},      // no trailing terminator
        {'|', '|', "NTE|1||A~", 4, "A~"}, // a real '~' at the end stays
        {'|', 0, "NM1|A~~", 2, "A~~"},    // the same without a terminator
        {'|', '|', "", 1, ""},
        {'*', '~', "NM1***DOE~", 4, "DOE"}, // own terminator: the last character is the mark
        {'*', '~', "NM1***DOEX", 4, "DOE"}, // ... whatever it is
        {'*', '~', "~", 1, ""},
    };
    for (const auto& c : cases) {
        // Ten fields, so item 9 exists and reads beyond the data are possible.
        TDelimitedFixture fx(c.d, c.t, c.text, 10);
        EXPECT_EQ(fx.F(c.item).RawValue(), c.expected) << c.text << " item " << c.item;
    }
}

// Writes of delimited fields, as a table of text before, item, value and text after.
TEST(FlatFileWrite, DelimitedWritesKeepDelimitersAndEndMarks) {
    // Each row sets one item on a fresh record and checks the whole record text afterwards.
    // Missing items are filled with delimiters: "PID|" with item 4 set to "X" becomes "PID|||X|".
    struct Case {
        char d, t;
        const char* before;
        int item;
        const char* value;
        const char* after;
    } cases[] = {
        {'|', '|', "PID|", 4, "X", "PID|||X|"},
        {'|', '|', "MSH|^~\\&|A", 2, "^~\\&", "MSH|^~\\&|A|"}, // first write adds the trailing '|'
        {'|', '|', "PID|a||", 2, "b", "PID|b||"},              // two trailing '|' stay two
        {'|', '|', "PID|a|b|", 2, "", "PID||b|"},              // empty value empties, keeps delimiters
        {'|', '|', "PID|", 6, "", "PID|"},                     // empty value beyond the end: nothing
        {'|', '|', "NTE|1||A~", 3, "Z", "NTE|1|Z|A~|"},        // a real '~' survives a write
        {'*', '~', "NM1~", 4, "DOE", "NM1***DOE~"},
        {'*', '~', "NM1***DOE~", 2, "IL", "NM1*IL**DOE~"},
        {'*', 0, "NM1", 3, "X", "NM1**X"},
        {'*', 0, "NM1*A*B", 2, "", "NM1**B"},
    };
    for (const auto& c : cases) {
        TDelimitedFixture fx(c.d, c.t, c.before, 10);
        fx.F(c.item).SetRawValue(c.value);
        EXPECT_EQ(fx.Rec.ClaimRecordData(), c.after) << c.before << " item " << c.item << " := " << c.value;
        // Every write must read back exactly, including the empty value.
        EXPECT_EQ(fx.F(c.item).RawValue(), c.value) << c.before;
    }
}

// Field 6 is split into components by '^'. Writing component 2 into an empty field puts an empty
// component 1 before it, giving "^JOHN".
TEST(FlatFileWrite, ComponentsOfADelimitedField) {
    TDelimitedFixture fx('|', '|', "PID|", 6);
    TClaimField& name = fx.F(6);
    name.SubClaimFieldDelimiter = '^';
    TClaimField* c1 = name.AddNewSubField(1, "Last", 0, 0);
    TClaimField* c2 = name.AddNewSubField(2, "First", 0, 0);
    TClaimField* c3 = name.AddNewSubField(3, "Middle", 0, 0);
    c2->SetRawValue("JOHN");
    EXPECT_EQ(fx.Rec.ClaimRecordData(), "PID|||||^JOHN|");
    c1->SetRawValue("X");
    EXPECT_EQ(fx.Rec.ClaimRecordData(), "PID|||||X^JOHN|");
    c2->SetRawValue("");
    // Emptying the last non-empty component keeps its '^', so component positions do not shift.
    EXPECT_EQ(fx.Rec.ClaimRecordData(), "PID|||||X^|");
    EXPECT_EQ(c1->RawValue(), "X");
    EXPECT_EQ(c3->RawValue(), "");
    c3->SetRawValue("");
    EXPECT_EQ(fx.Rec.ClaimRecordData(), "PID|||||X^|") << "empty value beyond the last component";
}

// No SubClaimFieldDelimiter is set, so component 1 reads the whole value "A^B" and later
// components read empty.
TEST(FlatFileRead, ComponentDelimiterZeroGivesWholeValueAsFirst) {
    TDelimitedFixture fx('|', '|', "PID|A^B|");
    TClaimField* c1 = fx.F(2).AddNewSubField(1, "One", 0, 0);
    TClaimField* c2 = fx.F(2).AddNewSubField(2, "Two", 0, 0);
    EXPECT_EQ(c1->RawValue(), "A^B");
    EXPECT_EQ(c2->RawValue(), "");
    // Writing would put NUL bytes into the record: refused, record unchanged.
    EXPECT_THROW(c2->SetRawValue("X"), Exception);
    EXPECT_EQ(fx.Rec.ClaimRecordData(), "PID|A^B|");
}

// On a delimited field, start and end positions act as minimum and maximum lengths, here 2 and 4.
// "AB  CD" is cut to "AB  " and then trimmed to "AB".
TEST(FlatFileWrite, LengthLimitsCutTrimOrRefuse) {
    TDelimitedFixture fx('|', '|', "ZZZ|");
    TClaimField& f = fx.F(2);
    f.SetStartPos(2);
    f.SetEndPos(4);
    fx.Rec.ClaimRecordName = "ZZZ";
    f.SetClaimFieldName("Code");
    f.SetRawValue("AB  CD");
    EXPECT_EQ(f.RawValue(), "AB") << "cut to the maximum, then trimmed";
    f.SetRawValue(" A ");
    EXPECT_EQ(f.RawValue(), " A ") << "within the limits: untrimmed";
    // The message gives the value's length (1) and then the minimum (2), after the record and
    // field names.
    EXPECT_EQ(Message([&] { f.SetRawValue("X"); }), "ZZZ:Code: Value is too small - 1 2");
    EXPECT_EQ(f.RawValue(), " A ") << "a refused write changes nothing";
    f.SetRawValue("");
    EXPECT_EQ(f.RawValue(), "") << "the empty value is never too small";
}

// With AllUppercase, letters are uppercased, including the bytes above 127 shown here. ValidChars
// drops every character outside the set, so the spaces, parentheses and '-' disappear.
TEST(FlatFileWrite, UppercaseAndValidChars) {
    TDelimitedFixture fx('|', '|', "ZZZ|");
    fx.File.AllUppercase = true;
    fx.F(2).SetRawValue("m\xFCller \xFF");
    EXPECT_EQ(fx.F(2).RawValue(), "M\xDCLLER \x9F");
    fx.F(3).ValidChars = "0123456789";
    fx.F(3).SetRawValue(" (217) 555-1234 ");
    EXPECT_EQ(fx.F(3).RawValue(), "2175551234");
}

TEST(FlatFileFixed, ReadsWritesAndRefusals) {
    TTestFile file;
    TClaimRecord rec(&file);
    TClaimField* a = rec.AddNewField(1, "A", 1, 4);
    TClaimField* b = rec.AddNewField(2, "B", 5, 12);
    // A length of 0 sizes the record to the largest field end, here 12, filled with spaces.
    rec.SetClaimRecordLength(0);
    EXPECT_EQ(rec.ClaimRecordData(), std::string(12, ' ')) << "as long as the largest end";
    // Input longer than the field is cut to its 4 positions.
    a->SetRawValue("ABCDEFG");
    EXPECT_EQ(rec.ClaimRecordData(), "ABCD        ");
    b->SetRawValue(" x ");
    EXPECT_EQ(b->RawValue(), " x      ") << "fixed reads keep spaces";
    // The record is now shorter than field A's end at 4. Reading gives empty text, and writing
    // throws.
    rec.SetClaimRecordData("AB");
    EXPECT_EQ(a->RawValue(), "") << "shorter than the field's end";
    EXPECT_EQ(Message([&] { a->SetRawValue("Z"); }), "AnsiString is not long enough to fill!");
}

TEST(FlatFileValues, IntegersFixedAndDelimited) {
    TTestFile file;
    TClaimRecord fixed(&file);
    fixed.ClaimRecordName = "HDR";
    TClaimField* n = fixed.AddNewField(1, "Count", 1, 4);
    fixed.SetClaimRecordLength(4);
    struct Case {
        int value;
        const char* stored;
    } fixedCases[] = {{-5, "00-5"}, {7, "0007"}, {1234, "1234"}, {0, "0000"}};
    for (const auto& c : fixedCases) {
        // Integers are zero-padded on the left to the field width, with the zeros before any minus
        // sign: -5 becomes "00-5".
        n->SetAsInteger(c.value);
        EXPECT_EQ(fixed.ClaimRecordData(), c.stored);
    }
    EXPECT_EQ(Message([&] { n->SetAsInteger(12345); }),
              "TClaimField: Record = HDR: Field = Count:Integer is too large for field!");

    TDelimitedFixture fx('|', '|', "ZZZ|");
    fx.Rec.ClaimRecordName = "ZZZ";
    TClaimField& d = fx.F(2);
    // Setting the minimum and maximum both to 4 makes the delimited integer pad to "0007", like a
    // fixed field.
    d.SetStartPos(4);
    d.SetEndPos(4);
    d.SetAsInteger(7);
    EXPECT_EQ(d.RawValue(), "0007");
    EXPECT_EQ(d.AsInteger(), 7);
    // Cutting 12345 to 1234 would store another number: refused with the fixed path's message.
    EXPECT_EQ(Message([&] { d.SetAsInteger(12345); }),
              "TClaimField: Record = ZZZ: Field = F2:Integer is too large for field!");
    EXPECT_EQ(d.RawValue(), "0007");
}

TEST(FlatFileValues, IntegerTextIsStrict) {
    TDelimitedFixture fx('|', '|', "ZZZ|");
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"42", true, 42},
                 {"-7", true, -7},
                 {"+7", true, 7},
                 {"2147483647", true, 2147483647},
                 {"-2147483648", true, -2147483647 - 1},
                 {"2147483648", false, 0},
                 {"", false, 0},
                 {"12a", false, 0},
                 {" 1", false, 0},
                 {"1 ", false, 0},
                 {"-", false, 0},
                 {"0x10", false, 0}};
    // AsInteger accepts only an optional sign followed by digits, within the 32-bit range. Spaces,
    // letters, a lone sign and hex forms all throw EConvertError.
    for (const auto& c : cases) {
        fx.F(2).SetRawValue(c.text);
        if (c.ok)
            EXPECT_EQ(fx.F(2).AsInteger(), c.value) << c.text;
        else
            EXPECT_THROW(fx.F(2).AsInteger(), EConvertError) << c.text;
    }
}

// Currency holds the value times 10000, so 123450 is 12.345.
TEST(FlatFileValues, CurrencyIsExact) {
    TTestFile file;
    TClaimRecord fixed(&file);
    TClaimField* amt = fixed.AddNewField(1, "Amount", 1, 8);
    fixed.SetClaimRecordLength(8);
    amt->SetAsCurrency(Currency{123450}); // 12.345
    // A fixed field stores whole cents, zero-padded to 8 digits. 12.345 becomes 1234, truncated
    // rather than rounded.
    EXPECT_EQ(fixed.ClaimRecordData(), "00001234") << "truncated toward zero";
    amt->SetAsCurrency(Currency::FromDouble(0.29));
    EXPECT_EQ(fixed.ClaimRecordData(), "00000029") << "0.29 x 100 is 29";
    // Reading a fixed amount treats its digits as cents: "00001250" is 12.50, stored as 125000.
    fixed.SetClaimRecordData("00001250");
    EXPECT_EQ(amt->AsCurrency(), Currency{125000});

    TDelimitedFixture fx('|', '|', "ZZZ|");
    TClaimField& d = fx.F(2);
    // Maximum length 6. "12.50" and "0.00" fit, but 123456 formatted with two decimals does not
    // and is refused.
    d.SetEndPos(6);
    d.SetAsCurrency(Currency::FromDouble(12.5));
    EXPECT_EQ(d.RawValue(), "12.50");
    EXPECT_EQ(d.AsCurrency(), Currency{125000});
    d.SetAsCurrency(Currency{});
    EXPECT_EQ(d.RawValue(), "0.00");
    d.CurrencyIgnoreFormatOnZero = true;
    d.SetAsCurrency(Currency{});
    EXPECT_EQ(d.RawValue(), "0");
    EXPECT_THROW(d.SetAsCurrency(Currency::FromUnits(123456)), Exception) << "longer than the maximum";
    // Text that is not a number reads as zero through AsCurrency, but as the given default through
    // AsCurrencyDef.
    d.SetRawValue("abc");
    EXPECT_EQ(d.AsCurrency(), Currency{});
    EXPECT_EQ(d.AsCurrencyDef(Currency{-1}), Currency{-1});
    d.SetRawValue("-0.005");
    EXPECT_EQ(d.AsCurrency(), Currency{-50});
}

TEST(FlatFileValues, CurrencyTextsAndPictures) {
    struct Parse {
        const char* text;
        bool ok;
        int64_t value;
    } parses[] = {{"1", true, 10000},
                  {"-1.5", true, -15000},
                  {" 2.25 ", true, 22500},
                  {"0.00005", true, 1},
                  {"0.00004", true, 0},
                  {".5", true, 5000},
                  {"1.", true, 10000},
                  {"", false, 0},
                  {"1,000", false, 0},
                  {"1e3", false, 0},
                  {"922337203685477.5807", true, INT64_MAX},
                  {"922337203685477.5808", false, 0}};
    // Parsing keeps 4 decimal places and rounds the fifth: 0.00005 becomes 1 and 0.00004 becomes
    // 0. Surrounding spaces are allowed. Thousands separators and exponents are refused, and so is
    // any value above INT64_MAX units.
    for (const auto& p : parses) {
        Currency c;
        EXPECT_EQ(TryStrToCurr(p.text, c), p.ok) << p.text;
        if (p.ok) {
            EXPECT_EQ(c.Value, p.value) << p.text;
        }
    }
    struct Format {
        const char* picture;
        int64_t value;
        const char* text;
    } formats[] = {{"0.00", 125000, "12.50"}, {"0.00", -5, "0.00"},
                   {"0.00", -50, "-0.01"},    {"#,##0.00", 12345670000, "1,234,567.00"},
                   {"0", 15000, "2"},         {"$0.00", 10000, "$1.00"},
                   {"0.##", 12000, "1.2"}};
    // The formatting pictures round half away from zero: -0.0005 shows as "0.00" with no minus,
    // -0.005 as "-0.01", and 1.5 with picture "0" as "2". "#" digits drop trailing zeros.
    for (const auto& f : formats)
        EXPECT_EQ(FormatCurr(f.picture, Currency{f.value}), f.text) << f.picture << " " << f.value;
}

TEST(FlatFileValues, DatesByFormat) {
    TDelimitedFixture fx('|', '|', "ZZZ|");
    fx.Rec.ClaimRecordName = "ZZZ";
    TClaimField& d = fx.F(2);
    struct Case {
        const char* format;
        const char* text;
        bool valid;
        int y, mo, day, h, mi;
    } cases[] = {
        {"", "12312025", true, 2025, 12, 31, 0, 0},
        {"yyyymmdd", "20250102", true, 2025, 1, 2, 0, 0},
        {"YYYYMMDD", "20250102", true, 2025, 1, 2, 0, 0},
        {"yyyymmddhhnn", "202501021530", true, 2025, 1, 2, 15, 30},
        {"yyyymmdd", "20250102153045", true, 2025, 1, 2, 15, 30}, // seconds beyond are not read
        {"yyyymmdd", "2025010215", false, 0, 0, 0, 0, 0},         // hour without minutes
        {"yyyymmdd", "20251301", false, 0, 0, 0, 0, 0},
        {"", "", false, 0, 0, 0, 0, 0},
        {"mm/dd/yyyy", "02/03/2024", true, 2024, 2, 3, 0, 0},
        {"mm/dd/yyyy", "02-03-2024", false, 0, 0, 0, 0, 0},
    };
    // An empty format reads mmddyyyy. Format letters are matched in either case. With "yyyymmdd",
    // a text of 12 or more digits also supplies hour and minute, but 10 digits are invalid.
    // Separators in the format must match the text.
    for (const auto& c : cases) {
        d.ClaimFieldFormat = c.format;
        d.SetRawValue(c.text);
        EXPECT_EQ(d.IsValidDateTime(), c.valid) << c.format << " " << c.text;
        if (c.valid) {
            TDateTime want = ComposeDateTime(EncodeDate(c.y, c.mo, c.day), EncodeTime(c.h, c.mi, 0, 0));
            EXPECT_DOUBLE_EQ(d.AsDateTime(), want) << c.text;
        } else if (*c.text) {
            EXPECT_THROW(d.AsDateTime(), EConvertError) << c.text;
        }
    }
    d.ClaimFieldFormat = "yyyymmddhhnn";
    // With no maximum, the full 12 digits of "yyyymmddhhnn" are written. With maximum 8 the write
    // is refused rather than cut.
    d.SetEndPos(0);
    d.SetAsDateTime(ComposeDateTime(EncodeDate(2026, 3, 4), EncodeTime(5, 6, 0, 0)));
    EXPECT_EQ(d.RawValue(), "202603040506");
    d.SetEndPos(8);
    EXPECT_EQ(Message([&] { d.SetAsDateTime(EncodeDate(2026, 3, 4)); }),
              "TClaimField: Record = ZZZ: Field = F2:DateTime is too large for field!");
}

TEST(FlatFileParse, ByRecordIdentifier) {
    TIdFile file;
    TWarnings warnings;
    file.Parse("NM1|IL|DOE\r\n\r\n   \nNM|x\rZZZ|q\nN\nNM1|2", &warnings);
    ASSERT_EQ(file.ClaimRecords().size(), 3u);
    auto* first = file.ClaimRecords()[0].get();
    EXPECT_STREQ(first->ClassName(), "TRecA") << "the first registered class of an identifier wins";
    EXPECT_EQ(first->OrigLineNumber, 1);
    // Field names are looked up without regard to case.
    EXPECT_EQ(first->LookupField("last")->RawValue(), "DOE");
    EXPECT_EQ(file.ClaimRecords()[1]->ClaimRecordName, "NM") << "the longest identifier is tried first";
    EXPECT_EQ(file.ClaimRecords()[1]->OrigLineNumber, 4);
    EXPECT_EQ(file.ClaimRecords()[2]->OrigLineNumber, 7);
    // Warnings carry the prefix of the shortest identifier length; blank lines give none.
    EXPECT_EQ(warnings.Messages,
              (std::vector<std::string>{"Unhandled record type: ZZ", "Unhandled record type: N"}));
    EXPECT_EQ(file.LookupRecord("NM1"), first);
    // Record lookup, unlike field lookup, is case-sensitive.
    EXPECT_EQ(Message([&] { file.LookupRecord("nm1"); }), "nm1: Record not found!");
    EXPECT_EQ(Message([&] { first->LookupField("Nope"); }), "TRecA: Nope field not found!");
    EXPECT_EQ(first->LookupField("record id"), first->ClaimField(1));
}

TEST(FlatFileParse, NewRecordsCarryTheirIdentifierAndTerminator) {
    TIdFile file;
    file.Delimiter = '*';
    file.Terminator = '~';
    // Append fills in the identifier and the end mark. Setting item 4 then inserts the two empty
    // items before it.
    auto* rec = file.Append<TRecA>();
    EXPECT_EQ(rec->ClaimRecordData(), "NM1~");
    rec->LookupField("Name")->SetRawValue("DOE");
    EXPECT_EQ(rec->ClaimRecordData(), "NM1***DOE~");
    EXPECT_EQ(rec->LookupField("Name")->RawValue(), "DOE");
}

TEST(FlatFileParse, ClearLeavesNoDanglingRecordID) {
    TIdFile file;
    auto* rec = file.Append<TRecA>();
    // Clear removes every field, and RecordID must not keep pointing at the removed identifier
    // field.
    ASSERT_NE(rec->RecordID(), nullptr);
    rec->Clear();
    EXPECT_EQ(rec->RecordID(), nullptr);
    EXPECT_TRUE(rec->ClaimFields().empty());
    rec->AddNewField(1, "Other", 0, 0);
    EXPECT_EQ(rec->RecordID(), nullptr) << "a user's field at item 1 is not the identifier";
}

TEST(FlatFileFile, CountersAndLookups) {
    TIdFile file;
    // Counter indexes 0 and 11 are out of range. Reading a valid index before StartRecordCount
    // reports that counting has not started.
    EXPECT_EQ(Message([&] { file.StartRecordCount(0); }), "TIdFile:Counter index is out of bounds!");
    EXPECT_EQ(Message([&] { file.GetRecordCount(11); }), "Counter index is out of bounds!");
    EXPECT_EQ(Message([&] { file.GetRecordCount(3); }), "TIdFile: Not in record counting mode!");
    file.StartRecordCount(3);
    file.Parse("NM1|a\nNM1|b");
    file.Clear();
    file.Parse("NM1|c");
    // The two records of the first Parse plus the one of the second give 3.
    EXPECT_EQ(file.GetRecordCount(3), 3) << "counters survive Clear and Parse";
    file.DeleteRecord(file.ClaimRecords()[0].get());
    // Deleting a record lowers its counter.
    EXPECT_EQ(file.GetRecordCount(3), 2);
    TTestFile base;
    EXPECT_THROW(base.Parse("x"), EAbstractError);
}

TEST(FlatFileFile, AddNewFieldRefusesEndBeforeStart) {
    TTestFile file;
    TClaimRecord rec(&file);
    // A field whose start is after its end is refused and not added.
    EXPECT_EQ(Message([&] { rec.AddNewField(1, "Bad", 5, 4); }),
              "TClaimRecord: Field \"Bad\" start position is greater than field end position!");
    EXPECT_TRUE(rec.ClaimFields().empty());
    TClaimField* f = rec.AddNewField(1, "Ok", 1, 4);
    EXPECT_EQ(Message([&] { f->AddNewSubField(1, "Sub", 3, 2); }),
              "TClaimField: Field \"Sub\" start position is greater than field end position!");
    EXPECT_EQ(Message([&] { f->LookupSubField("x"); }), "TClaimField: x field not found!");
}

TEST(FlatFileOutput, StringStreamAndFile) {
    TIdFile file;
    file.Parse("NM1|a\nNM1|b\nNM1|c");
    // AsString puts CRLF between records but not after the last one.
    EXPECT_EQ(file.AsString(), "NM1|a\r\nNM1|b\r\nNM1|c");
    TStringStream stream(std::string(100, 'x'));
    file.WriteToStream(&stream);
    // WriteToStream ends every record with CRLF, drops the 100 bytes that were there before, and
    // rewinds the stream to 0. A null stream fails an assertion.
    EXPECT_EQ(stream.DataString(), "NM1|a\r\nNM1|b\r\nNM1|c\r\n") << "no stale bytes of older content";
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_THROW(file.WriteToStream(nullptr), EAssertionFailed);

    std::string path = ::testing::TempDir() + "flatfile-out.txt";
    auto slurp = [&] {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    file.WriteToFile(path);
    EXPECT_EQ(slurp(), "NM1|a\r\nNM1|b\r\nNM1|c\r\n");
    // Without AddCarriageReturn the records are written back to back.
    file.AddCarriageReturn = false;
    file.WriteToFile(path);
    EXPECT_EQ(slurp(), "NM1|aNM1|bNM1|c") << "one line: no line break";
    // A file of one record is written with no line break, even with AddCarriageReturn on.
    file.Parse("NM1|only");
    file.AddCarriageReturn = true;
    file.WriteToFile(path);
    EXPECT_EQ(slurp(), "NM1|only");
    file.Clear();
    file.WriteToFile(path);
    EXPECT_EQ(slurp(), "");
    std::remove(path.c_str());
}

TEST(FlatFileOutput, ProgressAndAbort) {
    TIdFile file;
    file.Parse("NM1|0\nNM1|1\nNM1|2\nNM1|3");
    std::vector<int> seen;
    // The progress value is the record index times 100 over the count: 0, 25, 50 and 75 for four
    // records. Setting abort stops after the record of that call.
    file.SetOnProgress([&](TTarvikFlatFile&, int progress, bool& abort) {
        seen.push_back(progress);
        if (seen.size() == 2)
            abort = true;
    });
    EXPECT_EQ(file.AsString(), "NM1|0\r\nNM1|1") << "the record of the aborting call is still taken";
    EXPECT_EQ(seen, (std::vector<int>{0, 25}));
    seen.clear();
    file.SetOnProgress([&](TTarvikFlatFile&, int progress, bool&) { seen.push_back(progress); });
    file.AsString();
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75})) << "never 100";
}

TEST(FlatFileInput, ByteOrderMarksAndHighBytes) {
    struct Case {
        std::string bytes;
        std::string second;
    } cases[] = {
        {"NM1|x\r\nNM1|\xE9\x80\x81", "\xE9\x80\x81"},                 // single-byte, kept byte for byte
        {"\xEF\xBB\xBFNM1|x\r\nNM1|\xC3\xA9\xE2\x82\xAC", "\xE9\x80"}, // UTF-8 after its mark
        {std::string("\xFF\xFEN\0M\0001\0|\0x\0\n\0N\0M\0001\0|\0\xE9\0", 24), "\xE9"},
        {std::string("\xFE\xFF\0N\0M\0001\0|\0x\0\n\0N\0M\0001\0|\0\xE9", 24), "\xE9"},
    };
    for (const auto& c : cases) {
        TIdFile file;
        TMemoryStream stream(c.bytes);
        // The stream position is set to the end first; the read still takes every byte, so
        // ReadFromStream does not start at the current position.
        stream.SetPosition(stream.Size());
        file.ReadFromStream(stream);
        ASSERT_EQ(file.ClaimRecords().size(), 2u);
        // Without a byte order mark the bytes are kept as they are. After a UTF-8 or UTF-16 mark
        // the text is converted, and the second record's field ends up holding the single bytes
        // shown.
        EXPECT_EQ(file.ClaimRecords()[1]->ClaimFields()[1]->RawValue(), c.second);
    }
    TIdFile file;
    // ParseRaw keeps the bytes unchanged and AsRawString returns them unchanged. AsString gives
    // each byte as its own UTF-8 code point: 0x81 becomes C2 81, 0xFF becomes C3 BF.
    file.ParseRaw("NM1|\x81\x8D\x8F\x90\x9D\xFF");
    EXPECT_EQ(file.AsRawString(), "NM1|\x81\x8D\x8F\x90\x9D\xFF");
    EXPECT_EQ(file.ClaimRecords()[0]->ClaimFields()[1]->AsString(),
              "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC3\xBF");
    TIdFile copy;
    file.CopyRawDataTo(&copy);
    EXPECT_EQ(copy.AsRawString(), file.AsRawString());
}

TEST(FlatFileInput, LimitsRefuseOversizedInput) {
    TIdFile file;
    // 11 bytes exceed a limit of 10, whether given as a string or read from a stream.
    file.Limits.MaxInputBytes = 10;
    EXPECT_THROW(file.ParseRaw(std::string(11, 'N')), Exception);
    TMemoryStream stream(std::string(11, 'N'));
    EXPECT_THROW(file.ReadFromStream(stream), Exception);
    file.Limits = TFlatFileLimits{};
    // Three lines exceed MaxLines 2, but a final newline does not start a third line.
    file.Limits.MaxLines = 2;
    EXPECT_THROW(file.ParseRaw("NM1\nNM1\nNM1"), Exception);
    EXPECT_NO_THROW(file.ParseRaw("NM1\nNM1\n"));
}

TEST(FlatFileRecord, InsertDelimiter) {
    // A final argument of 0 puts the delimiters before the last character, '~' here. An argument
    // of 1 puts them at the front. Empty text gets just the delimiters.
    EXPECT_EQ(TClaimRecord::InsertDelimiter("ABC~", 2, '*', 0), "ABC**~");
    EXPECT_EQ(TClaimRecord::InsertDelimiter("ABC", 1, '*', 1), "*ABC");
    EXPECT_EQ(TClaimRecord::InsertDelimiter("", 2, '*', 0), "**");
}

// A component of a fixed field rewrites the field's range with the component replaced.
TEST(FlatFileFixed, ComponentsOfAFixedField) {
    TTestFile file;
    TClaimRecord rec(&file);
    TClaimField* f = rec.AddNewField(1, "Name", 1, 10);
    f->SubClaimFieldDelimiter = '^';
    TClaimField* last = f->AddNewSubField(1, "Last", 0, 0);
    TClaimField* first = f->AddNewSubField(2, "First", 0, 0);
    // The record is 12 long, so the 10-position field leaves 2 spaces after it.
    rec.SetClaimRecordLength(12);
    // Writing component 2 into a blank field puts '^' and "AB" at the start of the field and pads
    // the rest of its 10 positions with spaces.
    first->SetRawValue("AB");
    EXPECT_EQ(rec.ClaimRecordData(), "^AB" + std::string(9, ' '));
    last->SetRawValue("X");
    EXPECT_EQ(rec.ClaimRecordData(), "X^AB" + std::string(8, ' '));
    EXPECT_EQ(first->RawValue(), "AB" + std::string(6, ' ')) << "fixed reads keep the spaces";
}
