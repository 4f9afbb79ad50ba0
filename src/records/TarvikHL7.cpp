// The HL7 message, its segment base, the header reader and the defaults of new header segments.
#include "records/TarvikHL7.h"

#include <cstddef>

namespace hv::records {

// The member initialiser has already set FVersion to "2.3" when this body runs, so HL7Info carries
// that version. The parsed header starts as a copy of these values.
TTarvikHL7::TTarvikHL7() {
    HL7Info = HL7InfoRec{'|', '|', '^', '~', '\\', '&', FVersion};
    Delimiter = HL7Info.Delimiter;
    Terminator = HL7Info.Terminator;
    FParsedHeader = HL7Info;
}

// Each call appends the shared classes after whatever the list already holds. The static list is
// built on the first call only.
void TTarvikHL7::RegisterRecordClasses(TTarvikFlatFileRecordWithIDClassList& list) {
    // The list is the same for every message: built once.
    static const TTarvikFlatFileRecordWithIDClassList classes = [] {
        TTarvikFlatFileRecordWithIDClassList l;
        RegisterHL7SegmentClasses(l);
        return l;
    }();
    list.insert(list.end(), classes.begin(), classes.end());
}

// The base class runs first. The parsed header is then reset to this message's own values, so
// nothing from an earlier parse survives where the new header is silent.
void TTarvikHL7::BeforeParse(const std::vector<std::string>& data, ITarvikFlatFileCallback* callback) {
    TTarvikFlatFileWithRecordIDs::BeforeParse(data, callback);
    FParsedHeader = HL7Info;
    ReadHeaderInfo(data, FParsedHeader);
}

namespace {

// Item n of a segment line split at '|', read as the MSH segment of a default message reads it.
std::string_view LineItem(std::string_view line, int n) {
    // Items count from 1, so item 1 is the segment identifier: in "MSH|^~\&|APP" item 2 is "^~\&"
    // and item 3 is "APP". Asking for an item past the last '|' yields an empty view.
    size_t pos = 0;
    for (int k = 1; k < n; ++k) {
        size_t hit = line.find('|', pos);
        if (hit == std::string_view::npos)
            return {};
        pos = hit + 1;
    }
    size_t end = line.find('|', pos);
    return line.substr(pos, (end == std::string_view::npos ? line.size() : end) - pos);
}

} // namespace

// The line is read as an MSH segment of a default message would read it: split at '|' whatever
// its fourth character is, "Encoding Characters" at item 2 and "Version ID" at item 12.
void TTarvikHL7::ReadHeaderInfo(const std::vector<std::string>& data, HL7InfoRec& info) {
    for (const std::string& line : data) {
        if (line.size() < 3 || line.compare(0, 3, "MSH") != 0)
            continue;
        info.Delimiter = line.size() > 3 ? line[3] : '\0';
        std::string_view enc = LineItem(line, 2);
        // The encoding characters are taken only when item 2 has exactly four of them; otherwise
        // the ones already in info stay.
        if (enc.size() == 4) {
            info.ComponentDelimiter = enc[0];
            info.RepeatDelimiter = enc[1];
            info.EscapeCharacter = enc[2];
            info.SubcomponentDelimiter = enc[3];
        }
        // The version is always replaced, by an empty string when the line has fewer than 12
        // items.
        info.Version = std::string(LineItem(line, 12));
        return;
    }
}

bool TTarvikHL7::IsDataThisFormat(const std::vector<std::string>& data) {
    if (data.empty())
        return false;
    std::string_view head = std::string_view(data.front()).substr(0, 3);
    if (head != "MSH" && head != "FHS")
        return false;
    // The record starts with an empty version, so a header without a version, or an FHS file with
    // no MSH line, is accepted. Only "2.5.1" is turned away.
    HL7InfoRec info;
    ReadHeaderInfo(data, info);
    return info.Version != "2.5.1";
}

// ---------------------------------------------------------------------------------------------------
// THL7Record

namespace {

TTarvikHL7* AsMessage(TTarvikFlatFileWithRecordIDs& owner) {
    // A segment can only belong to a TTarvikHL7; any other owner raises EInvalidCast while the
    // segment is being constructed.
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
    // Only fields created by DefineCatalogue carry the catalogue's tag. A field added some other
    // way, or any field before a catalogue is defined, gives null.
    return f && FCatalogue && f->CatalogueTag() == FCatalogue ? f : nullptr;
}

THL7Layout THL7Record::LayoutOf(std::span<const THL7FieldRow> rows) {
    THL7Layout layout;
    layout.Classes.assign(rows.size(), nullptr);
    layout.Slots.assign(rows.size(), -1);
    layout.Components.assign(rows.size(), 0);
    // Each row's block is rounded up to the strictest fundamental alignment: with an alignment of
    // 16, a 40-byte composite takes 48 bytes.
    constexpr size_t align = alignof(std::max_align_t);
    size_t parentRow = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const THL7FieldRow& r = rows[i];
        size_t size = sizeof(TClaimField);
        // A component row belongs to the latest row whose Component is 0. Only a composite parent
        // counts it and gives it a member slot, and the last matching member index wins.
        // Components under a plain field still add their size.
        if (r.Component == 0) {
            parentRow = i;
            ++layout.Fields;
            if (r.Composite) {
                layout.Classes[i] = &r.Composite();
                size = layout.Classes[i]->Size;
            }
        } else if (const THL7CompositeClass* composite = layout.Classes[parentRow]) {
            ++layout.Components[parentRow];
            for (size_t m = 0; m < composite->Members.size(); ++m)
                if (composite->Members[m] == r.Member)
                    layout.Slots[i] = static_cast<int8_t>(m);
        }
        layout.Bytes += (size + align - 1) / align * align;
    }
    return layout;
}

// The layout must come from LayoutOf on the same rows, because counts, memory and slots are read
// from it by row index.
void THL7Record::DefineCatalogue(std::span<const THL7FieldRow> rows, const THL7Layout& layout) {
    FCatalogue = rows.data();
    ReserveFields(layout.Fields + 1);
    ReserveFieldMemory(layout.Bytes);
    THL7CompositeField* parent = nullptr;
    auto setUp = [&](TClaimField& f, const THL7FieldRow& r, int position) {
        // A row with Number 0 takes its position instead: the Item of a field row or the Component
        // of a component row.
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
            const THL7CompositeClass* composite = layout.Classes[i];
            TClaimFieldPtr f = composite ? NewPlacedField(composite->Size, composite->Place)
                                         : NewPlacedField(sizeof(TClaimField), &PlaceFieldOf<TClaimField>);
            setUp(*f, r, r.Item);
            f->SetCatalogueTag(rows.data());
            parent = nullptr;
            if (composite) {
                // The sub-field store is sized by the component count LayoutOf gave this row, and
                // the components are split at the message's component delimiter.
                f->ReserveSubFields(layout.Components[i]);
                f->SubClaimFieldDelimiter = FComponentDelimiter;
                parent = static_cast<THL7CompositeField*>(f.get());
            }
            AddField(std::move(f));
            continue;
        }
        TClaimFieldPtr c = NewPlacedField(sizeof(TClaimField), &PlaceFieldOf<TClaimField>);
        setUp(*c, r, r.Component);
        // The raw pointer is taken before the move empties c. The parent then owns the field, and
        // BindMember links it to the composite's member slot.
        TClaimField* raw = c.get();
        parent->AddSubField(std::move(c));
        if (layout.Slots[i] >= 0)
            parent->BindMember(layout.Slots[i], raw);
    }
}

// ---------------------------------------------------------------------------------------------------
// Defaults of new header segments: the version and the four encoding characters of the message.

namespace {

// The order is component, repeat, escape, subcomponent, so the constructor's defaults give "^~\&".
std::string EncodingCharacters(const HL7InfoRec& info) {
    return std::string{info.ComponentDelimiter, info.RepeatDelimiter, info.EscapeCharacter,
                       info.SubcomponentDelimiter};
}

} // namespace

void THL7MSH::InitDefaults() {
    THL7Record::InitDefaults();
    // Version() is the message's own version, not that of a parsed header. The free function needs
    // its namespace here because the member EncodingCharacters() hides it inside the class scope.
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
