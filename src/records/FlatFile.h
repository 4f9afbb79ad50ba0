#pragma once
// The flat-file record engine: a file is an ordered list of records, a record is one line of
// single-byte text (Windows-1252) and carries the definitions of its fields. A record is fixed-width
// (a field is a range of character positions) or delimited (a field is the n-th item between
// delimiters, optionally split into components). The record's text is the only store of values:
// fields are views that read and rewrite it.
//
//   TClaimRecord rec(&file);           // a fixed record built by code
//   rec.AddNewField(1, "Name", 1, 10);
//   rec.SetClaimRecordLength(20);
//   rec.LookupField("name")->SetAsString("DOE");
//
// Files with record identifiers (TTarvikFlatFileWithRecordIDs) recognise each line by its leading
// identifier and create the registered record class for it; the HL7 model is built on them.
//
// Text: RawValue, ClaimRecordData and the raw writers and readers are single-byte bytes, kept byte
// for byte; AsString, Parse(string) and AsString() of a file are the system's UTF-8 strings and
// convert at the boundary through the foundation's codec.
//
// Construction is two-phase where the record or file must call its own virtual operations: record
// classes with an identifier are created through their class descriptor (TRecordClass::Create), which
// runs DefineFields, InitRecord and InitDefaults after the object is complete; a file registers its
// record classes on first use. Parsed records define their fields on first access, since most
// fields of a parsed line are never looked at.
//
// Objects of this engine are used by one thread at a time and are never shared.
#include "foundation/Exception.h"
#include "foundation/io/Stream.h"
#include "foundation/text/DateTime.h"
#include "records/Currency.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv::records {

// The run-time library's errors that the engine raises besides plain refusals (hv::Exception).
HV_DECLARE_EXCEPTION(EInvalidCast, Exception);
HV_DECLARE_EXCEPTION(EAbstractError, Exception);

class TClaimField;
class TClaimRecord;
class TTarvikFlatFile;
class TTarvikFlatFileRecordWithID;
class TTarvikFlatFileWithRecordIDs;

enum class TClaimRecordType { crtFixed = 0, crtVariable = 1 };
enum class TClaimFieldType { cftString, cftNumber };
enum class TClaimFieldJustification { cfjLeft, cfjCenter, cfjRight };

// Progress of the writers: percent before each record; setting Abort stops after that record.
using TClaimFileProgress = std::function<void(TTarvikFlatFile& sender, int progress, bool& abort)>;

struct TClaimFileCounter {
    bool Enabled = false;
    int Count = 0;
};
using TClaimFileCounters = std::array<TClaimFileCounter, 10>; // indexed 1..10 through the file

// The end mark that delimited reads and writes use while a record has no terminator of its own.
constexpr char EditSentinel = '~';

// Told about lines that parsing skips. Only ParseWarning is called by the engine; the other two are
// for callers that want to hear of a parse's start and end and are never called here.
class ITarvikFlatFileCallback {
public:
    static constexpr const char* IID = "{62B8C028-7701-477A-BA22-B74444DA08DA}";

    virtual ~ITarvikFlatFileCallback() = default;
    virtual void ParseStarted(int /*lineCount*/) {}
    virtual void ParseWarning(const std::string& msg) = 0;
    virtual void ParseFinished(int /*recordCount*/) {}
};

// Bounds on outside input: a reader refuses more bytes or lines than these before it allocates.
struct TFlatFileLimits {
    int64_t MaxInputBytes = 64ll * 1024 * 1024;
    int64_t MaxLines = 500'000;
};

// Frees a field: fields that a record placed in its own block of memory are only destroyed.
struct TClaimFieldDeleter {
    void operator()(TClaimField* field) const;
};
using TClaimFieldPtr = std::unique_ptr<TClaimField, TClaimFieldDeleter>;

// Creates a field of some class for a record: the run-time form of a field class reference.
using TClaimFieldClass = std::unique_ptr<TClaimField> (*)(TClaimRecord* owner);
template <typename F> std::unique_ptr<TClaimField> NewFieldOf(TClaimRecord* owner) {
    return std::make_unique<F>(owner);
}
// The same in memory given by the record (see TClaimRecord::NewPlacedField).
using TClaimFieldPlacement = TClaimField* (*)(void* memory, TClaimRecord* owner);
template <typename F> TClaimField* PlaceFieldOf(void* memory, TClaimRecord* owner) {
    return new (memory) F(owner);
}

class TClaimField {
public:
    explicit TClaimField(TClaimRecord* owner);
    virtual ~TClaimField();
    TClaimField(const TClaimField&) = delete;
    TClaimField& operator=(const TClaimField&) = delete;

    virtual const char* ClassName() const { return "TClaimField"; }

    // Fixed record: first and last position (1-based, inclusive). Delimited record: minimum and
    // maximum value length (a maximum of 0 is no limit).
    int StartPos() const { return FStartPos; }
    int EndPos() const { return FEndPos; }
    void SetStartPos(int v) { FStartPos = v; }
    void SetEndPos(int v) { FEndPos = v; }
    int ClaimFieldLength() const;

    TClaimRecord* Owner() const { return FOwner; }
    TClaimField* SubFieldOwner() const { return FSubFieldOwner; }

    int ClaimFieldID = 0;
    std::string_view ClaimFieldName() const { return FName; }
    void SetClaimFieldName(std::string_view name);
    // Names from static tables are not copied: the text must outlive the field.
    void SetClaimFieldNameRef(std::string_view name) { FName = name; }
    TClaimFieldType ClaimFieldType = TClaimFieldType::cftString;
    TClaimFieldJustification ClaimFieldJustification = TClaimFieldJustification::cfjLeft;
    std::string ClaimFieldFormat;    // date format of AsDateTime; empty = "mmddyyyy"
    char SubClaimFieldDelimiter = 0; // separator of the components
    std::string ValidChars;          // when set, written values keep only these characters
    std::string CurrencyFormat = "0.00";
    bool CurrencyIgnoreFormatOnZero = false;

    // The components, in order; a component's position here (from 1) is its component number.
    const std::vector<TClaimFieldPtr>& SubClaimFields() const { return FSubFields; }
    TClaimField* SubClaimField(int number) const; // 1-based; nullptr beyond the list
    void AddSubField(std::unique_ptr<TClaimField> field) { AddSubField(TClaimFieldPtr(field.release())); }
    void AddSubField(TClaimFieldPtr field);
    TClaimField* AddNewSubField(int id, std::string_view fieldName, int startPos, int endPos,
                                TClaimFieldClass fieldClass = &NewFieldOf<TClaimField>);
    TClaimField* LookupSubField(std::string_view fieldName) const;

    // The position in the owning list (record fields or parent's components), from 1.
    int Position() const { return FPosition; }

    // The value as single-byte bytes.
    std::string RawValue() const;
    void SetRawValue(std::string_view value);
    // The value as the system's string (UTF-8), converted through the code page.
    std::string AsString() const;
    void SetAsString(std::string_view utf8);

    int AsInteger() const;
    void SetAsInteger(int value);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime value);
    Currency AsCurrency() const;
    void SetAsCurrency(Currency value);
    Currency AsCurrencyDef(Currency defaultValue) const;
    bool IsBlank() const;
    bool IsNull() const { return IsBlank(); }
    bool IsValidDateTime() const;

    // A tag that catalogue tables put on the fields they define, so that typed members can tell
    // their own field from one that replaced it.
    const void* CatalogueTag() const { return FTag; }
    void SetCatalogueTag(const void* tag) { FTag = tag; }

    // Room for this many components, when a definition knows how many it will add.
    void ReserveSubFields(size_t count) { FSubFields.reserve(count); }

private:
    friend class TClaimRecord;
    friend struct TClaimFieldDeleter;
    // The value as a view into the record text: valid until the text next changes.
    std::string_view ValueView() const;
    void WriteInteger(int64_t value);
    std::string HeadOfMessage() const;

    int FEndPos = 0;
    int FStartPos = 0;
    int FPosition = 0;
    TClaimRecord* FOwner;
    TClaimField* FSubFieldOwner = nullptr;
    std::string_view FName;
    std::string FOwnedName;
    std::vector<TClaimFieldPtr> FSubFields;
    const void* FTag = nullptr;
    bool FPlaced = false; // lives in its record's block of memory
};

class TClaimRecord {
public:
    explicit TClaimRecord(TTarvikFlatFile* owner);
    virtual ~TClaimRecord();
    TClaimRecord(const TClaimRecord&) = delete;
    TClaimRecord& operator=(const TClaimRecord&) = delete;

    virtual const char* ClassName() const { return "TClaimRecord"; }
    // Called with every text stored through SetClaimRecordData, which it may change.
    virtual void BeforeSetData(std::string& /*data*/) {}
    virtual std::string ClaimRecordDisplayName() const { return ClaimRecordName; }
    // Sets the text to its empty form: spaces for a fixed record, the terminator (when it is its own
    // character) for a delimited one.
    virtual void InitRecord();

    TTarvikFlatFile* Owner() const { return FOwner; }
    int OrigLineNumber = 0;
    int ClaimRecordID = 0;
    std::string ClaimRecordName;

    TClaimRecordType ClaimRecordType() const { return FType; }
    void SetClaimRecordType(TClaimRecordType t) { FType = t; }
    int ClaimRecordLength() const { return FLength; }
    void SetClaimRecordLength(int length); // stores it and calls InitRecord
    // The record's text (single-byte), one line without line break.
    const std::string& ClaimRecordData() const { return FData; }
    void SetClaimRecordData(std::string data);

    const std::vector<TClaimFieldPtr>& ClaimFields();
    TClaimField* ClaimField(int item); // 1-based; nullptr beyond the list
    void AddField(std::unique_ptr<TClaimField> field) { AddField(TClaimFieldPtr(field.release())); }
    void AddField(TClaimFieldPtr field);
    TClaimField* AddNewField(int id, std::string_view fieldName, int startPos, int endPos,
                             TClaimFieldClass fieldClass = &NewFieldOf<TClaimField>);
    template <typename F> F* AddNewFieldOf(int id, std::string_view fieldName, int startPos, int endPos) {
        return static_cast<F*>(AddNewField(id, fieldName, startPos, endPos, &NewFieldOf<F>));
    }
    TClaimField* LookupField(std::string_view fieldName);
    // Room for this many fields, when a definition knows how many it will add.
    void ReserveFields(size_t count) { FFields.reserve(count); }
    // Frees every field definition; typed members of subclasses answer nullptr afterwards.
    void Clear();

    static std::string InsertDelimiter(std::string_view someStr, int num, char aDelimiter, int startPos);

protected:
    // Defines the fields of a record whose definition was put off (records with an identifier).
    virtual void DefineDeferredFields() {}
    bool FFieldsPending = false;
    // A field of `size` bytes built by `place` in memory that the record keeps for its fields:
    // definitions that add many fields at once (the HL7 catalogue) save an allocation per field.
    // ReserveFieldMemory sizes the next block.
    TClaimFieldPtr NewPlacedField(size_t size, TClaimFieldPlacement place);
    void ReserveFieldMemory(size_t bytes);

private:
    friend class TClaimField;
    // Delimited access: end mark, item positions.
    char FileDelimiter() const;
    char FileTerminator() const;
    bool OwnTerminator() const; // terminator set and different from the delimiter
    std::string_view Body() const;
    std::string_view Item(int p) const;
    void ResetItems() const;
    void ScanItems(size_t count) const;
    void WriteDelimited(const TClaimField& field, std::string_view value);
    void StoreDirect(std::string data);

    TClaimRecordType FType = TClaimRecordType::crtFixed;
    int FLength = 0;
    std::string FData;
    TTarvikFlatFile* FOwner;
    // Declared before the fields, so that the fields are destroyed first.
    std::vector<std::unique_ptr<std::byte[]>> FFieldBlocks;
    std::byte* FFieldNext = nullptr;
    size_t FFieldLeft = 0;
    std::vector<TClaimFieldPtr> FFields;
    // Offsets of the delimiters in the body, found once per text and only as far as needed.
    mutable std::vector<size_t> FDelims;
    mutable size_t FBodyLength = 0;
    mutable size_t FScanPos = 0;
    mutable bool FScanDone = false;
    mutable char FItemsDelimiter = 0; // the file's settings the offsets were found with
    mutable char FItemsTerminator = 0;
    mutable bool FDelimsValid = false;
};

class TTarvikFlatFile {
public:
    TTarvikFlatFile();
    virtual ~TTarvikFlatFile();
    TTarvikFlatFile(const TTarvikFlatFile&) = delete;
    TTarvikFlatFile& operator=(const TTarvikFlatFile&) = delete;

    virtual const char* ClassName() const { return "TTarvikFlatFile"; }
    // Turns lines of single-byte text into records; the base knows no records (abstract error).
    virtual void Parse(const std::vector<std::string>& data, ITarvikFlatFileCallback* callback);
    virtual void PrettyFormat(std::vector<std::string>& /*data*/) {}
    static bool IsDataThisFormat(const std::vector<std::string>& /*data*/) { return false; }

    char Delimiter = 0;
    char Terminator = 0; // end mark of delimited records; 0 = none
    bool AllUppercase = false;
    bool FirstItemNeedsDelimiter = false;
    bool AddCarriageReturn = false;
    TFlatFileLimits Limits;

    const std::vector<std::unique_ptr<TClaimRecord>>& ClaimRecords() const { return FRecords; }
    TClaimRecord* AddRecord(std::unique_ptr<TClaimRecord> newRecord);
    void DeleteRecord(TClaimRecord* someRec);
    void Clear();
    void Init();
    TClaimRecord* LookupRecord(std::string_view recName) const;

    void StartRecordCount(int index);
    int GetRecordCount(int index) const;

    // Text in the system's string (UTF-8) or as single-byte bytes.
    void Parse(std::string_view data, ITarvikFlatFileCallback* callback = nullptr);
    void ParseRaw(std::string_view bytes, ITarvikFlatFileCallback* callback = nullptr);
    void ReadFromString(std::string_view data, ITarvikFlatFileCallback* callback = nullptr) {
        Parse(data, callback);
    }
    // Rewinds and reads the whole stream: UTF-8 or UTF-16 after a byte-order mark, else single-byte.
    void ReadFromStream(TStream& stream, ITarvikFlatFileCallback* callback = nullptr);
    void ReadFromFile(const std::string& fileName, ITarvikFlatFileCallback* callback = nullptr);

    std::string AsString();    // UTF-8, CR LF between records when AddCarriageReturn
    std::string AsRawString(); // the same as single-byte bytes
    // Writes from position 0, leaves the stream exactly as long as what was written, position 0.
    void WriteToStream(TStream* stream);
    void WriteToFile(const std::string& fileName);
    void CopyRawDataTo(TTarvikFlatFile* flatFile);
    void SetOnProgress(TClaimFileProgress proc) { FOnProgress = std::move(proc); }

    // Splits single-byte text into lines at CR LF, CR or LF (a trailing break adds no line).
    static std::vector<std::string> SplitLines(std::string_view bytes, int64_t maxLines);

private:
    template <typename Fn> void WalkForOutput(Fn&& take);

    TClaimFileProgress FOnProgress;
    TClaimFileCounters FCounters;
    std::vector<std::unique_ptr<TClaimRecord>> FRecords;
};

// Describes a record class with an identifier: its identifier, its name and how to create it.
struct TRecordClass {
    std::string_view RecordID; // the class's ClassRecordID
    std::string_view ClassName;
    std::unique_ptr<TTarvikFlatFileRecordWithID> (*Make)(TTarvikFlatFileWithRecordIDs& owner);

    // A fully initialised record (fields defined, empty text, defaults written); not yet added.
    std::unique_ptr<TTarvikFlatFileRecordWithID> Create(TTarvikFlatFileWithRecordIDs& owner) const;
    // A record for a parsed line: its text is the line, its fields are defined on first access.
    std::unique_ptr<TTarvikFlatFileRecordWithID> CreateForLine(TTarvikFlatFileWithRecordIDs& owner,
                                                               std::string line) const;
};
// The class reference of a record with an identifier is its descriptor.
using TTarvikFlatFileRecordWithIDClass = const TRecordClass*;
using TTarvikFlatFileRecordWithIDClassList = std::vector<TTarvikFlatFileRecordWithIDClass>;

// Only the descriptor's factory can make this, so records with an identifier are always completed.
class TRecordConstructKey {
    TRecordConstructKey() = default;
    template <typename R>
    friend std::unique_ptr<TTarvikFlatFileRecordWithID> MakeRecordOf(TTarvikFlatFileWithRecordIDs&);
};
template <typename R>
std::unique_ptr<TTarvikFlatFileRecordWithID> MakeRecordOf(TTarvikFlatFileWithRecordIDs& owner) {
    return std::make_unique<R>(TRecordConstructKey(), owner);
}

// A delimited record whose first field ("Record ID") is the record type's identifier.
class TTarvikFlatFileRecordWithID : public TClaimRecord {
public:
    TTarvikFlatFileRecordWithID(TRecordConstructKey, TTarvikFlatFileWithRecordIDs& owner);
    const char* ClassName() const override { return "TTarvikFlatFileRecordWithID"; }

    TTarvikFlatFileWithRecordIDs* TypedOwner() const { return FTypedOwner; }
    TClaimField* RecordID(); // item 1; nullptr after Clear

    virtual std::string_view ClassRecordID() const = 0;
    // Creates a record of class R, complete, not yet added to the file.
    template <typename R> static std::unique_ptr<R> New(TTarvikFlatFileWithRecordIDs& owner) {
        return std::unique_ptr<R>(static_cast<R*>(R::Class().Create(owner).release()));
    }

protected:
    // Adds the record's fields after "Record ID".
    virtual void DefineFields() = 0;
    // Writes the defaults after InitRecord; the base writes the identifier into "Record ID".
    virtual void InitDefaults();
    void DefineDeferredFields() override;

private:
    friend struct TRecordClass;
    void Complete(bool forLine);
    TTarvikFlatFileWithRecordIDs* FTypedOwner;
};

// A file whose lines are records recognised by a leading identifier.
class TTarvikFlatFileWithRecordIDs : public TTarvikFlatFile {
public:
    TTarvikFlatFileWithRecordIDs();
    const char* ClassName() const override { return "TTarvikFlatFileWithRecordIDs"; }

    void Parse(const std::vector<std::string>& data, ITarvikFlatFileCallback* callback) override;
    using TTarvikFlatFile::Parse;
    // The first registered class with this identifier (case-sensitive); nullptr for none.
    const TRecordClass* FindRecordClass(std::string_view classRecordName);
    const TTarvikFlatFileRecordWithIDClassList& RecordClassList();

    // Creates a complete record of class R and adds it: the usual way to build a file by code.
    template <typename R> R* Append() {
        return static_cast<R*>(AddRecord(TTarvikFlatFileRecordWithID::New<R>(*this)));
    }

protected:
    virtual void RegisterRecordClasses(TTarvikFlatFileRecordWithIDClassList& list) = 0;
    virtual void BeforeParse(const std::vector<std::string>& /*data*/,
                             ITarvikFlatFileCallback* /*callback*/) {}

private:
    void EnsureRegistered();
    bool FRegistered = false;
    TTarvikFlatFileRecordWithIDClassList FRecordClassList;
    std::vector<size_t> FLengths; // distinct identifier lengths, longest first
};

} // namespace hv::records
