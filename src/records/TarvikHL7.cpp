// The HL7 message, its segment base, the header reader and the defaults of new header segments.
#include "records/TarvikHL7.h"

namespace hv::records {

TTarvikHL7::TTarvikHL7() {
    HL7Info = HL7InfoRec{'|', '|', '^', '~', '\\', '&', FVersion};
    Delimiter = HL7Info.Delimiter;
    Terminator = HL7Info.Terminator;
    FParsedHeader = HL7Info;
}

void TTarvikHL7::RegisterRecordClasses(TTarvikFlatFileRecordWithIDClassList& list) {
    RegisterHL7SegmentClasses(list);
}

void TTarvikHL7::BeforeParse(const std::vector<std::string>& data, ITarvikFlatFileCallback* callback) {
    TTarvikFlatFileWithRecordIDs::BeforeParse(data, callback);
    FParsedHeader = HL7Info;
    ReadHeaderInfo(data, FParsedHeader);
}

void TTarvikHL7::ReadHeaderInfo(const std::vector<std::string>& data, HL7InfoRec& info) {
    for (const std::string& line : data) {
        if (line.compare(0, 3, "MSH") != 0 || line.size() < 3)
            continue;
        info.Delimiter = line.size() > 3 ? line[3] : '\0';
        // The line is read as an MSH segment of a default message, so it splits at '|' whatever
        // its fourth character is.
        TTarvikHL7 temp;
        auto msh = TTarvikFlatFileRecordWithID::New<THL7MSH>(temp);
        msh->SetClaimRecordData(line);
        std::string enc = msh->EncodingCharacters()->RawValue();
        if (enc.size() == 4) {
            info.ComponentDelimiter = enc[0];
            info.RepeatDelimiter = enc[1];
            info.EscapeCharacter = enc[2];
            info.SubcomponentDelimiter = enc[3];
        }
        info.Version = msh->VersionID()->RawValue();
        return;
    }
}

bool TTarvikHL7::IsDataThisFormat(const std::vector<std::string>& data) {
    if (data.empty())
        return false;
    std::string_view head = std::string_view(data.front()).substr(0, 3);
    if (head != "MSH" && head != "FHS")
        return false;
    HL7InfoRec info;
    ReadHeaderInfo(data, info);
    return info.Version != "2.5.1";
}

// ---------------------------------------------------------------------------------------------------
// THL7Record

namespace {

TTarvikHL7* AsMessage(TTarvikFlatFileWithRecordIDs& owner) {
    auto* msg = dynamic_cast<TTarvikHL7*>(&owner);
    if (!msg)
        throw EInvalidCast("Invalid class typecast");
    return msg;
}

} // namespace

THL7Record::THL7Record(TRecordConstructKey key, TTarvikFlatFileWithRecordIDs& owner)
    : TTarvikFlatFileRecordWithID(key, owner), FTypedOwner(AsMessage(owner)),
      FComponentDelimiter(FTypedOwner->HL7Info.ComponentDelimiter), FDateFormat(FTypedOwner->DateFormat),
      FDateTimeFormat(FTypedOwner->DateTimeFormat) {}

TClaimField* THL7Record::Item(int item) {
    TClaimField* f = ClaimField(item);
    return f && FCatalogue && f->CatalogueTag() == FCatalogue ? f : nullptr;
}

std::vector<int8_t> THL7Record::ResolveSlots(std::span<const THL7FieldRow> rows) {
    std::vector<int8_t> slots(rows.size(), -1);
    const THL7CompositeClass* composite = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        const THL7FieldRow& r = rows[i];
        if (r.Component == 0) {
            composite = r.Composite ? &r.Composite() : nullptr;
            continue;
        }
        if (!composite)
            continue;
        for (size_t m = 0; m < composite->Members.size(); ++m)
            if (composite->Members[m] == r.Member)
                slots[i] = static_cast<int8_t>(m);
    }
    return slots;
}

void THL7Record::DefineCatalogue(std::span<const THL7FieldRow> rows, const std::vector<int8_t>& slots) {
    FCatalogue = rows.data();
    THL7CompositeField* parent = nullptr;
    auto setUp = [&](TClaimField& f, const THL7FieldRow& r, int position) {
        f.ClaimFieldID = r.Number ? r.Number : position;
        f.SetClaimFieldNameRef(r.Name);
        f.SetStartPos(r.Min);
        f.SetEndPos(r.Max);
        if (r.Format == kDate)
            f.ClaimFieldFormat = FDateFormat;
        else if (r.Format == kDateTime)
            f.ClaimFieldFormat = FDateTimeFormat;
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const THL7FieldRow& r = rows[i];
        if (r.Component == 0) {
            std::unique_ptr<TClaimField> f =
                r.Composite ? r.Composite().Create(this) : NewFieldOf<TClaimField>(this);
            setUp(*f, r, r.Item);
            f->SetCatalogueTag(rows.data());
            parent = nullptr;
            if (r.Composite) {
                f->SubClaimFieldDelimiter = FComponentDelimiter;
                parent = static_cast<THL7CompositeField*>(f.get());
            }
            AddField(std::move(f));
            continue;
        }
        auto c = NewFieldOf<TClaimField>(this);
        setUp(*c, r, r.Component);
        TClaimField* raw = c.get();
        parent->AddSubField(std::move(c));
        if (slots[i] >= 0)
            parent->BindMember(slots[i], raw);
    }
}

// ---------------------------------------------------------------------------------------------------
// Defaults of new header segments: the version and the four encoding characters of the message.

namespace {

std::string EncodingCharacters(const HL7InfoRec& info) {
    return std::string{info.ComponentDelimiter, info.RepeatDelimiter, info.EscapeCharacter,
                       info.SubcomponentDelimiter};
}

} // namespace

void THL7MSH::InitDefaults() {
    THL7Record::InitDefaults();
    VersionID()->SetRawValue(TypedOwner()->Version());
    EncodingCharacters()->SetRawValue(hv::records::EncodingCharacters(TypedOwner()->HL7Info));
}

void THL7BHS::InitDefaults() {
    THL7Record::InitDefaults();
    BatchEncodingCharacters()->SetRawValue(EncodingCharacters(TypedOwner()->HL7Info));
}

void THL7FHS::InitDefaults() {
    THL7Record::InitDefaults();
    EncodingCharacters()->SetRawValue(hv::records::EncodingCharacters(TypedOwner()->HL7Info));
}

} // namespace hv::records
