// Records, fields as views over the record text, files, parsing by record identifier and output.
#include "records/FlatFile.h"

#include "foundation/text/Codec.h"
#include "records/RecordText.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace hv::records {

namespace {

// Marks the "Record ID" field that records with an identifier define themselves.
const char kRecordIDTag = 0;

} // namespace

// ---------------------------------------------------------------------------------------------------
// TClaimField: definition and components

TClaimField::TClaimField(TClaimRecord* owner) : FOwner(owner) {}

// Fields built inside a record's memory block by NewPlacedField only have their destructor run,
// because the block belongs to the record. Other fields were allocated alone and are deleted.
void TClaimFieldDeleter::operator()(TClaimField* field) const {
    if (field->FPlaced)
        field->~TClaimField();
    else
        delete field;
}

TClaimField::~TClaimField() = default;

// Fixed records use inclusive positions, so 5..9 is 5 long. Other record types return FEndPos
// itself as the length.
int TClaimField::ClaimFieldLength() const {
    if (FOwner && FOwner->ClaimRecordType() == TClaimRecordType::crtFixed)
        return FEndPos - FStartPos + 1;
    return FEndPos;
}

void TClaimField::SetClaimFieldName(std::string_view name) {
    // The field copies the name, so FName never points into the caller's buffer.
    FOwnedName.assign(name);
    FName = FOwnedName;
}

TClaimField* TClaimField::SubClaimField(int number) const {
    // Numbers start at 1; out of range gives null, not an exception.
    if (number < 1 || number > static_cast<int>(FSubFields.size()))
        return nullptr;
    return FSubFields[number - 1].get();
}

void TClaimField::AddSubField(TClaimFieldPtr field) {
    if (!field)
        return;
    // Position is the 1-based place among siblings, and WriteDelimited uses it as the component
    // number.
    field->FSubFieldOwner = this;
    FSubFields.push_back(std::move(field));
    FSubFields.back()->FPosition = static_cast<int>(FSubFields.size());
}

TClaimField* TClaimField::AddNewSubField(int id, std::string_view fieldName, int startPos, int endPos,
                                         TClaimFieldClass fieldClass) {
    if (endPos < startPos)
        throw Exception(std::string(ClassName()) + ": Field \"" + std::string(fieldName) +
                        "\" start position is greater than field end position!");
    // The factory receives the record that owns this field, not this field. The range check runs
    // first, so a refused field is never built.
    std::unique_ptr<TClaimField> field = fieldClass(FOwner);
    field->ClaimFieldID = id;
    field->SetClaimFieldName(fieldName);
    field->FStartPos = startPos;
    field->FEndPos = endPos;
    TClaimField* raw = field.get();
    AddSubField(std::move(field));
    return raw;
}

// Case-insensitive, and the first match wins. Unlike SubClaimField, no match throws.
TClaimField* TClaimField::LookupSubField(std::string_view fieldName) const {
    for (const auto& f : FSubFields)
        if (SameTextAscii(f->FName, fieldName))
            return f.get();
    throw Exception(std::string(ClassName()) + ": " + std::string(fieldName) + " field not found!");
}

// ---------------------------------------------------------------------------------------------------
// TClaimRecord

TClaimRecord::TClaimRecord(TTarvikFlatFile* owner) : FOwner(owner) {}

TClaimRecord::~TClaimRecord() = default;

void TClaimRecord::InitRecord() {
    if (FType == TClaimRecordType::crtFixed) {
        // With no declared length (0), the largest field end is used: fields ending at 12 and 30
        // give 30 spaces.
        int length = FLength;
        if (length == 0)
            for (const auto& f : ClaimFields())
                length = std::max(length, f->EndPos());
        // StoreDirect skips the BeforeSetData hook that SetClaimRecordData runs.
        StoreDirect(std::string(static_cast<size_t>(std::max(length, 0)), ' '));
        return;
    }
    // Non-fixed records start empty, or hold only the terminator when the file has one of its own.
    SetClaimRecordData(OwnTerminator() ? std::string(1, FileTerminator()) : std::string());
}

void TClaimRecord::SetClaimRecordLength(int length) {
    FLength = length;
    // Changing the length replaces the record's text with a blank one.
    InitRecord();
}

void TClaimRecord::SetClaimRecordData(std::string data) {
    BeforeSetData(data);
    StoreDirect(std::move(data));
}

void TClaimRecord::StoreDirect(std::string data) {
    FData = std::move(data);
    // Any new text makes the delimiter offsets kept by Item stale.
    FDelimsValid = false;
}

const std::vector<TClaimFieldPtr>& TClaimRecord::ClaimFields() {
    // Deferred fields are defined on first access, so a record made for a parsed line builds its
    // field list only when it is read.
    if (FFieldsPending)
        DefineDeferredFields();
    return FFields;
}

TClaimField* TClaimRecord::ClaimField(int item) {
    const auto& fields = ClaimFields();
    if (item < 1 || item > static_cast<int>(fields.size()))
        return nullptr;
    return fields[item - 1].get();
}

void TClaimRecord::AddField(TClaimFieldPtr field) {
    if (!field)
        return;
    // Pending fields are defined first, so the new field lands after them with the right position.
    if (FFieldsPending)
        DefineDeferredFields();
    FFields.push_back(std::move(field));
    FFields.back()->FPosition = static_cast<int>(FFields.size());
}

TClaimField* TClaimRecord::AddNewField(int id, std::string_view fieldName, int startPos, int endPos,
                                       TClaimFieldClass fieldClass) {
    if (endPos < startPos)
        throw Exception(std::string(ClassName()) + ": Field \"" + std::string(fieldName) +
                        "\" start position is greater than field end position!");
    std::unique_ptr<TClaimField> field = fieldClass(this);
    field->ClaimFieldID = id;
    field->SetClaimFieldName(fieldName);
    field->FStartPos = startPos;
    field->FEndPos = endPos;
    TClaimField* raw = field.get();
    AddField(std::move(field));
    return raw;
}

TClaimField* TClaimRecord::LookupField(std::string_view fieldName) {
    for (const auto& f : ClaimFields())
        if (SameTextAscii(f->FName, fieldName))
            return f.get();
    throw Exception(std::string(ClassName()) + ": " + std::string(fieldName) + " field not found!");
}

void TClaimRecord::ReserveFieldMemory(size_t bytes) {
    if (FFieldLeft >= bytes)
        return;
    // The unused tail of the previous block is left behind, not reused.
    FFieldBlocks.push_back(
        std::unique_ptr<std::byte[]>(new std::byte[bytes])); // not zeroed: fields are built in it
    FFieldNext = FFieldBlocks.back().get();
    FFieldLeft = bytes;
}

TClaimFieldPtr TClaimRecord::NewPlacedField(size_t size, TClaimFieldPlacement place) {
    constexpr size_t align = alignof(std::max_align_t);
    // Sizes round up to max_align_t, so the next field in the block stays aligned: 72 bytes take
    // 80 with 16-byte alignment.
    size = (size + align - 1) / align * align;
    if (FFieldLeft < size)
        ReserveFieldMemory(std::max<size_t>(size, 4096));
    void* memory = FFieldNext;
    FFieldNext += size;
    FFieldLeft -= size;
    TClaimField* field = place(memory, this);
    field->FPlaced = true;
    return TClaimFieldPtr(field);
}

void TClaimRecord::Clear() {
    // Pending fields are dropped as well, so ClaimFields will not define them later.
    FFieldsPending = false;
    FFields.clear();
}

// Example: 'ABC', 2, '|', 0 gives 'AB||C'; with startPos 2 it gives 'A||BC'. A start past the end
// appends.
std::string TClaimRecord::InsertDelimiter(std::string_view someStr, int num, char aDelimiter, int startPos) {
    std::string out(someStr);
    if (num <= 0)
        return out;
    // 0 stands for the position of the last character, so the delimiters land before it.
    size_t at = startPos == 0 ? (out.empty() ? 0 : out.size() - 1) : static_cast<size_t>(startPos - 1);
    at = std::min(at, out.size());
    out.insert(at, static_cast<size_t>(num), aDelimiter);
    return out;
}

char TClaimRecord::FileDelimiter() const {
    return FOwner ? FOwner->Delimiter : 0;
}
char TClaimRecord::FileTerminator() const {
    return FOwner ? FOwner->Terminator : 0;
}
bool TClaimRecord::OwnTerminator() const {
    char t = FileTerminator();
    // A terminator equal to the delimiter is not one of its own; it is then treated as a last
    // delimiter.
    return t != 0 && t != FileDelimiter();
}

// The part of the text that holds values. With a terminator of its own, the last character is the
// end mark. Without one (or with the delimiter as terminator) the text ends where the values end:
// the end mark of reads is the end of the text, so a real '~' at the end stays part of the value.
std::string_view TClaimRecord::Body() const {
    std::string_view text = FData;
    if (OwnTerminator() && !text.empty())
        text.remove_suffix(1);
    return text;
}

// Delimiter offsets are found as far as the items asked for need them, so a line of many
// delimiters costs memory only for the items that are read.
void TClaimRecord::ResetItems() const {
    // The delimiter and terminator are recorded so that Item can tell when the file's settings
    // change.
    FDelims.clear();
    FBodyLength = Body().size();
    FItemsDelimiter = FileDelimiter();
    FItemsTerminator = FileTerminator();
    FScanPos = 0;
    FScanDone = false;
    FDelimsValid = true;
}

void TClaimRecord::ScanItems(size_t count) const {
    const char* base = FData.data();
    // Resumes where the last scan stopped and searches only the body, until count offsets are
    // known or the body runs out.
    while (FDelims.size() < count && !FScanDone) {
        const void* hit = std::memchr(base + FScanPos, FItemsDelimiter, FBodyLength - FScanPos);
        if (!hit) {
            FScanDone = true;
            break;
        }
        size_t at = static_cast<size_t>(static_cast<const char*>(hit) - base);
        FDelims.push_back(at);
        FScanPos = at + 1;
    }
}

// Example: with body 'A|B|', item 1 is 'A', 2 is 'B' and 3 is ''; 4 lies past the end and is empty
// too. The views point into FData and end when the text changes.
std::string_view TClaimRecord::Item(int p) const {
    if (p < 1)
        return {};
    if (!FDelimsValid || FItemsDelimiter != FileDelimiter() || FItemsTerminator != FileTerminator())
        ResetItems();
    ScanItems(static_cast<size_t>(p));
    std::string_view body(FData.data(), FBodyLength);
    size_t n = FDelims.size();
    // Item p exists when at least p-1 delimiters were found.
    if (static_cast<size_t>(p - 1) > n)
        return {};
    size_t start = p == 1 ? 0 : FDelims[p - 2] + 1;
    size_t end = static_cast<size_t>(p - 1) < n ? FDelims[p - 1] : body.size();
    return body.substr(start, end - start);
}

namespace {

// [start, end) of item p of text with delimiter d; false when the text holds fewer items.
bool LocateItem(std::string_view text, char d, int p, size_t& start, size_t& end) {
    // Example: 'a|b|c', '|', 2 gives [2,3), which is 'b'.
    size_t pos = 0;
    for (int k = 1; k < p; ++k) {
        size_t hit = text.find(d, pos);
        if (hit == std::string_view::npos)
            return false;
        pos = hit + 1;
    }
    start = pos;
    size_t hit = text.find(d, pos);
    end = hit == std::string_view::npos ? text.size() : hit;
    return true;
}

} // namespace

// The delimited write rules: the value goes into item P (or component Q of item P); missing
// delimiters are added only for a value that is not empty; a terminator equal to the delimiter
// leaves exactly one trailing terminator. The new text is stored in one step, so a refused write
// changes nothing.
void TClaimRecord::WriteDelimited(const TClaimField& field, std::string_view value) {
    const char d = FileDelimiter(), t = FileTerminator();
    const bool own = OwnTerminator();
    std::string text = FData;
    std::string tail;
    // The end mark is set aside, so it is neither counted nor overwritten, and is put back below.
    if (own) {
        if (!text.empty()) {
            tail.assign(1, text.back());
            text.pop_back();
        }
    } else if (t != 0 && !text.empty() && text.back() == t) {
        text.pop_back();
    }
    const TClaimField* parent = field.SubFieldOwner();
    const int p = parent ? parent->Position() : field.Position();
    const int have = static_cast<int>(std::count(text.begin(), text.end(), d));
    bool write = true;
    // Example: text 'A' with value 'X' for item 3 gets two delimiters, 'A||', then 'A||X'. An
    // empty value leaves 'A' unchanged.
    if (have < p - 1) {
        if (value.empty())
            write = false;
        else
            text.append(static_cast<size_t>(p - 1 - have), d);
    }
    if (write) {
        size_t s = 0, e = 0;
        LocateItem(text, d, p, s, e);
        if (!parent) {
            text.replace(s, e - s, value);
        } else {
            // A component follows the item rules inside the item, using the parent field's
            // delimiter.
            const char c = parent->SubClaimFieldDelimiter;
            std::string item = text.substr(s, e - s);
            const int q = field.Position();
            const int comps = static_cast<int>(std::count(item.begin(), item.end(), c));
            bool writeComp = true;
            if (comps < q - 1) {
                if (value.empty())
                    writeComp = false;
                else
                    item.append(static_cast<size_t>(q - 1 - comps), c);
            }
            if (writeComp) {
                size_t cs = 0, ce = 0;
                LocateItem(item, c, q, cs, ce);
                item.replace(cs, ce - cs, value);
                text.replace(s, e - s, item);
            }
        }
    }
    if (own)
        text += tail;
    else if (t != 0 && t == d)
        text += t;
    // Goes through SetClaimRecordData, so BeforeSetData sees the whole new text and the item cache
    // is reset.
    SetClaimRecordData(std::move(text));
}

// ---------------------------------------------------------------------------------------------------
// TTarvikFlatFile

TTarvikFlatFile::TTarvikFlatFile() = default;

TTarvikFlatFile::~TTarvikFlatFile() = default;

void TTarvikFlatFile::Parse(const std::vector<std::string>&, ITarvikFlatFileCallback*) {
    // Files that parse lines must supply this overload; the byte and stream readers all end here.
    throw EAbstractError("Abstract error");
}

TClaimRecord* TTarvikFlatFile::AddRecord(std::unique_ptr<TClaimRecord> newRecord) {
    for (auto& c : FCounters)
        if (c.Enabled)
            ++c.Count;
    if (!newRecord)
        return nullptr;
    // The file owns the record; the returned pointer lives until the record is deleted or the file
    // cleared.
    FRecords.push_back(std::move(newRecord));
    return FRecords.back().get();
}

void TTarvikFlatFile::DeleteRecord(TClaimRecord* someRec) {
    // The record is found by address, and erasing it destroys it.
    auto it =
        std::find_if(FRecords.begin(), FRecords.end(), [&](const auto& r) { return r.get() == someRec; });
    if (it != FRecords.end())
        FRecords.erase(it);
    for (auto& c : FCounters)
        if (c.Enabled)
            --c.Count;
}

void TTarvikFlatFile::Clear() {
    // Counters keep their counts.
    FRecords.clear();
}

void TTarvikFlatFile::Init() {
    for (auto& r : FRecords)
        r->InitRecord();
}

TClaimRecord* TTarvikFlatFile::LookupRecord(std::string_view recName) const {
    for (const auto& r : FRecords)
        if (r->ClaimRecordName == recName)
            return r.get();
    // Exact, case-sensitive name match, unlike the field lookups.
    throw Exception(std::string(recName) + ": Record not found!");
}

void TTarvikFlatFile::StartRecordCount(int index) {
    if (index < 1 || index > static_cast<int>(FCounters.size()))
        throw Exception(std::string(ClassName()) + ":Counter index is out of bounds!");
    // Counters are numbered from 1. Starting one zeroes and enables it, so only records added
    // afterwards are counted.
    FCounters[index - 1] = TClaimFileCounter{true, 0};
}

int TTarvikFlatFile::GetRecordCount(int index) const {
    if (index < 1 || index > static_cast<int>(FCounters.size()))
        throw Exception("Counter index is out of bounds!");
    if (!FCounters[index - 1].Enabled)
        throw Exception(std::string(ClassName()) + ": Not in record counting mode!");
    return FCounters[index - 1].Count;
}

std::vector<std::string> TTarvikFlatFile::SplitLines(std::string_view bytes, int64_t maxLines) {
    std::vector<std::string> lines;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        // Checked before each line, so exactly maxLines lines still pass.
        if (static_cast<int64_t>(lines.size()) >= maxLines)
            throw Exception("Input has too many lines (more than " + std::to_string(maxLines) + ")");
        const char* brk = p;
        while (brk < end && *brk != '\r' && *brk != '\n')
            ++brk;
        // CR, LF and CR LF each end a line, and a final break adds no empty line: 'a\r\nb\n' gives
        // 'a' and 'b', and 'a\n\nb' gives 'a', '' and 'b'.
        lines.emplace_back(p, static_cast<size_t>(brk - p));
        if (brk == end)
            break;
        p = brk + 1;
        if (*brk == '\r' && p < end && *p == '\n')
            ++p;
    }
    return lines;
}

void TTarvikFlatFile::Parse(std::string_view data, ITarvikFlatFileCallback* callback) {
    // Text arrives as UTF-8 and is stored as the Windows-1252 bytes records hold; AsString
    // converts back.
    ParseRaw(Utf8ToCp1252(data), callback);
}

void TTarvikFlatFile::ParseRaw(std::string_view bytes, ITarvikFlatFileCallback* callback) {
    // The size limit is checked before any splitting or copying.
    if (static_cast<int64_t>(bytes.size()) > Limits.MaxInputBytes)
        throw Exception("Input is too large: " + std::to_string(bytes.size()) + " bytes (limit " +
                        std::to_string(Limits.MaxInputBytes) + ")");
    Parse(SplitLines(bytes, Limits.MaxLines), callback);
}

void TTarvikFlatFile::ReadFromStream(TStream& stream, ITarvikFlatFileCallback* callback) {
    int64_t size = stream.Size();
    if (size > Limits.MaxInputBytes)
        throw Exception("Input is too large: " + std::to_string(size) + " bytes (limit " +
                        std::to_string(Limits.MaxInputBytes) + ")");
    // Reads from the start, whatever the stream's position was; ReadAllBytes is given the same
    // limit.
    stream.SetPosition(0);
    std::string bytes = stream.ReadAllBytes(Limits.MaxInputBytes);
    ParseRaw(DecodeWithByteOrderMark(bytes), callback);
}

void TTarvikFlatFile::ReadFromFile(const std::string& fileName, ITarvikFlatFileCallback* callback) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    ReadFromStream(file, callback);
}

template <typename Fn> void TTarvikFlatFile::WalkForOutput(Fn&& take) {
    const size_t n = FRecords.size();
    bool abort = false;
    for (size_t i = 0; i < n; ++i) {
        // Reports the percentage of records already done before each one: with 4 records, 0, 25,
        // 50 and 75.
        if (FOnProgress)
            FOnProgress(*this, static_cast<int>(100 * static_cast<int64_t>(i) / static_cast<int64_t>(n)),
                        abort);
        take(*FRecords[i]);
        // A handler that sets abort stops the walk only after the current record has been taken.
        if (abort)
            break;
    }
}

std::string TTarvikFlatFile::AsRawString() {
    std::string out;
    WalkForOutput([&](TClaimRecord& r) {
        // Puts CR LF between records and none after the last, unlike WriteToStream.
        if (AddCarriageReturn && !out.empty())
            out += "\r\n";
        out += r.ClaimRecordData();
    });
    return out;
}

std::string TTarvikFlatFile::AsString() {
    return Cp1252ToUtf8(AsRawString());
}

void TTarvikFlatFile::WriteToStream(TStream* stream) {
    HV_ASSERT(stream != nullptr, "WriteToStream: Stream is nil!");
    std::string out;
    WalkForOutput([&](TClaimRecord& r) {
        // Each record, the last included, is followed by CR LF when AddCarriageReturn is set.
        out += r.ClaimRecordData();
        if (AddCarriageReturn)
            out += "\r\n";
    });
    stream->SetPosition(0);
    stream->WriteBuffer(out);
    // Older, longer content must not survive behind what was written.
    stream->SetSize(static_cast<int64_t>(out.size()));
    // Rewound so the stream can be read at once, as CopyRawDataTo does.
    stream->SetPosition(0);
}

void TTarvikFlatFile::WriteToFile(const std::string& fileName) {
    std::vector<std::string> lines;
    if (AddCarriageReturn) {
        WalkForOutput([&](TClaimRecord& r) { lines.push_back(r.ClaimRecordData()); });
    } else {
        std::string all;
        WalkForOutput([&](TClaimRecord& r) { all += r.ClaimRecordData(); });
        lines.push_back(std::move(all));
    }
    std::string out;
    // A single line gets no CR LF. With more, every line, the last included, ends with one.
    // Without AddCarriageReturn all records form one line.
    if (lines.size() == 1) {
        out = std::move(lines.front());
    } else {
        for (const auto& l : lines) {
            out += l;
            out += "\r\n";
        }
    }
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(out);
}

void TTarvikFlatFile::CopyRawDataTo(TTarvikFlatFile* flatFile) {
    HV_ASSERT(flatFile != nullptr, "Assertion failure");
    TMemoryStream stream;
    WriteToStream(&stream);
    // The copy's records come from parsing this file's raw output, with no callback for warnings.
    flatFile->ReadFromStream(stream, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Records with an identifier and their files

std::unique_ptr<TTarvikFlatFileRecordWithID> TRecordClass::Create(TTarvikFlatFileWithRecordIDs& owner) const {
    // A record made from scratch gets its fields, blank text and defaults at once.
    std::unique_ptr<TTarvikFlatFileRecordWithID> rec = Make(owner);
    rec->Complete(false);
    return rec;
}

std::unique_ptr<TTarvikFlatFileRecordWithID> TRecordClass::CreateForLine(TTarvikFlatFileWithRecordIDs& owner,
                                                                         std::string line) const {
    std::unique_ptr<TTarvikFlatFileRecordWithID> rec = Make(owner);
    // Complete runs before the text is set, so the name and type are in place when BeforeSetData
    // sees the line.
    rec->Complete(true);
    rec->SetClaimRecordData(std::move(line));
    return rec;
}

TTarvikFlatFileRecordWithID::TTarvikFlatFileRecordWithID(TRecordConstructKey,
                                                         TTarvikFlatFileWithRecordIDs& owner)
    : TClaimRecord(&owner), FTypedOwner(&owner) {}

// The second phase of construction, run once the object is complete so that the virtual calls reach
// the record's own class. A record made for a parsed line gets its text at once, so it skips the
// empty text and the defaults and defines its fields when they are first used.
void TTarvikFlatFileRecordWithID::Complete(bool forLine) {
    // The name is the class's record ID, so LookupRecord finds records by their ID.
    ClaimRecordName = std::string(ClassRecordID());
    SetClaimRecordType(TClaimRecordType::crtVariable);
    FFieldsPending = true;
    if (forLine)
        return;
    DefineDeferredFields();
    InitRecord();
    InitDefaults();
}

void TTarvikFlatFileRecordWithID::DefineDeferredFields() {
    // Cleared first, because AddNewField reaches AddField, which would otherwise call this again.
    FFieldsPending = false;
    const int len = static_cast<int>(ClassRecordID().size());
    // For a variable record the length is FEndPos, so start and end both set to len give a field
    // as long as the ID.
    TClaimField* id = AddNewField(1, "Record ID", len, len);
    id->SetCatalogueTag(&kRecordIDTag);
    DefineFields();
}

TClaimField* TTarvikFlatFileRecordWithID::RecordID() {
    TClaimField* f = ClaimField(1);
    // Field 1 counts only when it carries the tag, so after Clear a different first field gives
    // null.
    return f && f->CatalogueTag() == &kRecordIDTag ? f : nullptr;
}

void TTarvikFlatFileRecordWithID::InitDefaults() {
    if (TClaimField* id = RecordID())
        id->SetRawValue(ClassRecordID());
}

TTarvikFlatFileWithRecordIDs::TTarvikFlatFileWithRecordIDs() {
    // Pipe-delimited, with no terminator and one record per line.
    Delimiter = '|';
    Terminator = 0;
    AddCarriageReturn = true;
}

void TTarvikFlatFileWithRecordIDs::EnsureRegistered() {
    if (FRegistered)
        return;
    FRegistered = true;
    RegisterRecordClasses(FRecordClassList);
    for (const TRecordClass* c : FRecordClassList)
        if (std::find(FLengths.begin(), FLengths.end(), c->RecordID.size()) == FLengths.end())
            FLengths.push_back(c->RecordID.size());
    // Each distinct ID length appears once, longest first, so Parse tries longer IDs before their
    // prefixes. With IDs 'AB' and 'ABC', a line 'ABC|x' is read as 'ABC'.
    std::sort(FLengths.rbegin(), FLengths.rend());
}

const TTarvikFlatFileRecordWithIDClassList& TTarvikFlatFileWithRecordIDs::RecordClassList() {
    EnsureRegistered();
    return FRecordClassList;
}

const TRecordClass* TTarvikFlatFileWithRecordIDs::FindRecordClass(std::string_view classRecordName) {
    EnsureRegistered();
    for (const TRecordClass* c : FRecordClassList)
        if (c->RecordID == classRecordName)
            return c;
    return nullptr;
}

void TTarvikFlatFileWithRecordIDs::Parse(const std::vector<std::string>& data,
                                         ITarvikFlatFileCallback* callback) {
    // Parsing replaces every record the file held.
    Clear();
    BeforeParse(data, callback);
    EnsureRegistered();
    for (size_t i = 0; i < data.size(); ++i) {
        const std::string& line = data[i];
        std::string_view prefix;
        const TRecordClass* found = nullptr;
        for (size_t len : FLengths) {
            // substr stops at the line's end, so a line shorter than len is compared whole.
            prefix = std::string_view(line).substr(0, len);
            found = FindRecordClass(prefix);
            if (found)
                break;
        }
        if (found) {
            std::unique_ptr<TTarvikFlatFileRecordWithID> rec = found->CreateForLine(*this, line);
            // Numbers start at 1 and count every input line, skipped ones included.
            rec->OrigLineNumber = static_cast<int>(i) + 1;
            AddRecord(std::move(rec));
        } else if (callback && !IsBlankBytes(prefix)) {
            callback->ParseWarning("Unhandled record type: " + Cp1252ToUtf8(prefix));
        }
    }
}

} // namespace hv::records
