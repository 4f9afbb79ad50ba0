// libFuzzer target for the record engine: HL7 messages and delimited flat files with any delimiter
// and terminator are parsed, every field and component is read (raw and typed), the text is written
// back and parsed again, and writes of values taken from the input must read back as written.
// Nothing may crash, and the round trips must hold.
#include "records/TarvikHL7.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace hv;
using namespace hv::records;

namespace {

// Record shape shared by every record class of the fuzz file: fields 2 to 6, with plain,
// length-limited, composite, numeric and dated fields, so that parsing and writing reach each kind
// of field.
class TFuzzRecord : public TTarvikFlatFileRecordWithID {
public:
    using TTarvikFlatFileRecordWithID::TTarvikFlatFileRecordWithID;

protected:
    void DefineFields() override {
        AddNewField(2, "Plain", 0, 0);
        AddNewField(3, "Short", 2, 5);
        TClaimField* c = AddNewField(4, "Composite", 0, 0);
        // The subfield delimiter must differ from the file's delimiter, so it is '&' when the file
        // uses '^' and '^' otherwise; Writes passes the same rule as its componentDelimiter, so
        // that a clean value is free of both.
        c->SubClaimFieldDelimiter = TypedOwner()->Delimiter == '^' ? '&' : '^';
        c->AddNewSubField(1, "One", 0, 0);
        c->AddNewSubField(2, "Two", 1, 3);
        c->AddNewSubField(3, "Three", 0, 0);
        AddNewField(5, "Number", 4, 9);
        // ReadEverything calls IsValidDateTime on every field, so this is the field where the date
        // format is actually applied.
        AddNewField(6, "Date", 0, 0)->ClaimFieldFormat = "yyyymmddhhnn";
    }
};

// One record class per record ID, where the ID is the template's characters: TFuzzRecordOf<'B',
// 'B'> reads records whose ID is "BB". Each instantiation has its own static ID and class
// descriptor.
template <char... Id> class TFuzzRecordOf : public TFuzzRecord {
public:
    using TFuzzRecord::TFuzzRecord;
    static const TRecordClass& Class() {
        // The character pack plus a terminating 0, held in a static so that the RecordID built
        // from it stays valid for the whole run.
        static const char id[] = {Id..., 0};
        // Inside the template, TFuzzRecordOf names the current instantiation, so records with this
        // ID are made as this same class.
        static const TRecordClass c{id, "TFuzzRecord", &MakeRecordOf<TFuzzRecordOf>};
        return c;
    }
    std::string_view ClassRecordID() const override { return Class().RecordID; }
};

class TFuzzFile : public TTarvikFlatFileWithRecordIDs {
protected:
    // IDs of one, two and three characters, so that the parser has to tell apart IDs of different
    // lengths.
    void RegisterRecordClasses(TTarvikFlatFileRecordWithIDClassList& list) override {
        list.push_back(&TFuzzRecordOf<'A'>::Class());
        list.push_back(&TFuzzRecordOf<'B', 'B'>::Class());
        list.push_back(&TFuzzRecordOf<'C', 'C', 'C'>::Class());
    }
};

// Aborting makes libFuzzer report a failed check as a crash, together with the input that caused
// it.
void Check(bool ok) {
    if (!ok)
        std::abort();
}

void ReadEverything(TTarvikFlatFile& file) {
    for (const auto& rec : file.ClaimRecords()) {
        for (const auto& f : rec->ClaimFields()) {
            std::string raw = f->RawValue();
            (void)f->AsString();
            (void)f->IsBlank();
            (void)f->IsValidDateTime();
            (void)f->AsCurrencyDef(Currency{});
            // Typed reads of arbitrary text may throw Exception, and that is accepted; any other
            // exception escapes and ends the run.
            try {
                (void)f->AsInteger();
                (void)f->AsCurrency();
            } catch (const Exception&) {
            }
            for (const auto& c : f->SubClaimFields())
                (void)c->RawValue();
        }
    }
}

// Parse, write back, parse again: the second output must equal the first.
void RoundTrip(TTarvikFlatFile& file, TTarvikFlatFile& again, std::string_view input) {
    file.ParseRaw(input);
    ReadEverything(file);
    std::string out = file.AsRawString();
    again.ParseRaw(out);
    // The first parse's output does not have to match the input, only reproduce itself: writing,
    // parsing and writing again must give the same text.
    Check(again.AsRawString() == out);
}

// Writes of values cut from the input; a write that succeeds with a value inside the limits and
// free of delimiters and line breaks reads back as written.
void Writes(TTarvikFlatFile& file, std::string_view input, char componentDelimiter) {
    // Values are cut from the input one after another, independently of which field or record they
    // go to; the loop stops once the input runs out.
    size_t pos = 0;
    for (const auto& rec : file.ClaimRecords()) {
        for (const auto& f : rec->ClaimFields()) {
            std::vector<TClaimField*> targets{f.get()};
            for (const auto& c : f->SubClaimFields())
                targets.push_back(c.get());
            for (TClaimField* t : targets) {
                if (pos >= input.size())
                    return;
                // The length byte gives 0 to 7 characters. For example, byte 11 gives 11 % 8 = 3,
                // so the next three bytes form the value and pos moves on by 4; substr stops at
                // the end of the input, so a value can be shorter than len.
                size_t len = static_cast<unsigned char>(input[pos]) % 8;
                std::string v(input.substr(pos + 1, len));
                pos += len + 1;
                bool clean = v.find_first_of(std::string{'\r', '\n', file.Delimiter, componentDelimiter}) ==
                             std::string::npos;
                // An empty value always counts as in limits. Otherwise its length must be at least
                // StartPos and, unless EndPos is 0, at most EndPos: with 2 and 5, "abc" fits,
                // while "a" and "abcdef" do not.
                bool inLimits =
                    v.empty() || (static_cast<int>(v.size()) >= t->StartPos() &&
                                  (t->EndPos() == 0 || static_cast<int>(v.size()) <= t->EndPos()));
                try {
                    t->SetRawValue(v);
                } catch (const Exception&) {
                    // A write may be refused only when the value is out of limits, or when the
                    // target is a subfield whose owner has no subfield delimiter.
                    Check(!inLimits ||
                          (t->SubFieldOwner() && t->SubFieldOwner()->SubClaimFieldDelimiter == 0));
                    continue;
                }
                // AllUppercase can change the text that gets stored, so exact read-back is checked
                // only when it is off.
                if (clean && inLimits && !file.AllUppercase)
                    Check(t->RawValue() == v);
                // With a digit or '-' as the delimiter, the integer's own text could contain the
                // delimiter, so integer writes are skipped.
                const bool digitDelimiter =
                    (file.Delimiter >= '0' && file.Delimiter <= '9') || file.Delimiter == '-';
                if (t->SubClaimFields().empty() && len % 3 == 0 && !digitDelimiter) {
                    try {
                        // Only fields without subfields and values of length 0, 3 or 6 get this
                        // write. pos has already moved on, so for len 3 and pos 20 the integer is
                        // 3020. An Exception here is accepted.
                        t->SetAsInteger(static_cast<int>(len * 1000 + pos));
                        Check(t->AsInteger() == static_cast<int>(len * 1000 + pos));
                    } catch (const Exception&) {
                    }
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Byte 0 is the mode, byte 1 the delimiter and byte 2 the terminator; the text starts after
    // them. Inputs under 3 bytes or over 20,000 bytes are skipped.
    if (size < 3 || size > 20000)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);
    const uint8_t mode = data[0];
    if (mode % 2 == 0) {
        TTarvikHL7 msg, again;
        // Even modes test HL7: bit 4 of the mode turns on AllUppercase, and the component
        // delimiter is '^'.
        msg.AllUppercase = mode & 4;
        RoundTrip(msg, again, input);
        Writes(msg, input, '^');
        ReadEverything(msg);
        return 0;
    }
    TFuzzFile file, again;
    char d = static_cast<char>(data[1]);
    // A NUL, CR or LF delimiter becomes '*', so the field delimiter is never a line break or 0.
    if (d == 0 || d == '\r' || d == '\n')
        d = '*';
    char t = static_cast<char>(data[2]);
    if (t == '\r' || t == '\n')
        t = 0;
    for (TFuzzFile* f : {&file, &again}) {
        f->Delimiter = d;
        // The terminator comes from byte 2 when bit 2 of the mode is set, otherwise it is the
        // delimiter itself when bit 4 is set, and otherwise 0. Mode 5 gives a terminator equal to
        // the delimiter. Both files get the same settings, so the second parse reads the text the
        // way it was written.
        f->Terminator = (mode & 2) ? t : (mode & 4) ? d : 0;
    }
    RoundTrip(file, again, input);
    Writes(file, input, d == '^' ? '&' : '^');
    ReadEverything(file);
    return 0;
}
