// The class library bound into the script language: the scripts' objects are the native ones
// (rtl string lists, foundation streams), so plug-ins receive exactly what a script made.
#include "script/rtl/RuntimeLibrary.h"

#include "foundation/io/Stream.h"
#include "script/ScriptHost.h"
#include "script/ScriptMemoryRoom.h"
#include "script/ScriptRuntime.h"
#include "script/rtl/ScriptStreams.h"
#include "script/rtl/TList.h"
#include "script/rtl/TStringList.h"
#include <algorithm>
#include <filesystem>

namespace hv::rtl {

using hv::script::THeap;
using hv::script::TRef;
using hv::script::TScriptCall;
using hv::script::TScriptHost;
using S = const std::u16string&;

namespace {

// A script's TList: holds references to script objects, which stay valid while listed (a listed
// object freed by the script reads back as a freed object, never as dangling memory).
class TScriptObjectList : public TList {
public:
    // Clear runs here rather than in TList's destructor because, in C++, a virtual call made from
    // a base destructor goes to the base's own version. Any Notify that Clear raises therefore
    // still reaches this class's override, so the reference counts of the listed cells are
    // dropped.
    ~TScriptObjectList() override { Clear(); }
    // Unwraps a script argument into the raw heap cell behind its reference. That cell pointer is
    // the item the list stores, so identity, not content, is what Add, Remove and IndexOf compare.
    static void* Cell(TScriptCall& call, size_t arg) { return call.Arg(arg).Raw()->P.Get(); }
    // The inverse of Cell: it turns a stored list item back into the call's result reference, so
    // First, Last, Get and Extract hand back the very object that was listed.
    static void SetResult(TScriptCall& call, void* cell) {
        call.Result().Raw()->P = static_cast<THeap*>(cell);
    }

protected:
    // Every action other than lnAdded (deletion and extraction alike) releases one reference. For
    // example, a cell at count 1 that is added goes to 2, and deleting it from the list brings it
    // back to 1 without freeing it. Only when the list holds the last reference does removal
    // delete the cell.
    void Notify(void* item, TListNotification action) override {
        auto* cell = static_cast<THeap*>(item);
        if (action == lnAdded) {
            ++cell->RefCount;
        } else if (--cell->RefCount == 0) {
            delete cell;
        }
    }
};

// A stream argument that must be there.
TStream& StreamArg(TStream* stream, const char* operation) {
    // Checked before any dereference, so a nil stream becomes an EStreamError naming the
    // operation, e.g. "CopyFrom with a nil stream".
    if (!stream)
        throw EStreamError(std::string(operation) + " with a nil stream");
    return *stream;
}

// What reading up to `count` bytes of the stream as text would hold (one UTF-16 code unit a
// byte), refused before the read when the run has no room for it.
void CheckTextRoom(TStream& stream, int64_t count) {
    // Bytes left after the current position, floored at 0 when the position lies beyond the end.
    const int64_t rest = std::max<int64_t>(0, stream.Size() - stream.Position());
    // A negative count is checked as 0. Example: Size 100, Position 40, count 1000 gives rest 60,
    // so min(1000, 60) = 60 bytes, checked as 120 bytes of UTF-16.
    hv::script::CheckMemoryRoom(std::min(std::max<int64_t>(count, 0), rest) * int64_t(sizeof(char16_t)));
}

// The cast holds because TList's methods are bound only on the class registered with
// TScriptObjectList as its native type, whose constructor makes a TScriptObjectList.
TScriptObjectList& ListOf(TScriptCall& call) {
    return *static_cast<TScriptObjectList*>(call.SelfPtr());
}

// A class whose methods and properties are declared when a script first uses them: most
// scripts name few of the library's classes, and every process would pay for all of them.
template <class T, class TParent = void, class F>
void AddLibraryClass(TScriptHost& host, const char* name, const char* parent, F members) {
    // The members callback is copied into the closure and runs once the class is first used. It
    // receives the class cast to its typed form so that Method can bind members of T directly.
    host.AddClass<T, TParent>(name, parent).DeclareMembersLater([members](hv::script::TScriptClass& cls) {
        members(static_cast<hv::script::TScriptClassOf<T>&>(cls));
    });
}

// Exception classes are added eagerly, all backed by TScriptException, and differ only in their
// name and parent.
void DeclareExceptionClass(TScriptHost& host, const char* name, const char* parent) {
    auto& e = host.AddClass<hv::script::TScriptException, hv::script::TScriptException>(name, parent);
    e.IsException = true;
}

void DeclareStrings(TScriptHost& host) {
    // Unlike AddStrings below, a nil source is refused, with an EConvertError naming the target's
    // class, e.g. "Cannot assign a nil to a TStringList".
    AddLibraryClass<TPersistent>(host, "TPersistent", "TObject", [](auto& persistent) {
        persistent.Method(
            "procedure Assign(Source: TPersistent);", [](TPersistent& self, TPersistent* source) {
                if (!source)
                    throw EConvertError(std::string("Cannot assign a nil to a ") + self.ClassName());
                self.Assign(*source);
            });
    });

    AddLibraryClass<TStrings, TPersistent>(host, "TStrings", "TPersistent", [](auto& strings) {
        strings.Method("function Add(const S: string): Integer;", &TStrings::Add);
        strings.Method("procedure Append(const S: string);", &TStrings::Append);
        // A nil argument is ignored here rather than raised.
        strings.Method("procedure AddStrings(Strings: TStrings);", [](TStrings& self, TStrings* other) {
            if (other)
                self.AddStrings(*other);
        });
        strings.Method("procedure Insert(Index: Integer; const S: string);", &TStrings::Insert);
        strings.Method("procedure Delete(Index: Integer);", &TStrings::Delete);
        strings.Method("procedure Clear;", &TStrings::Clear);
        strings.Method("function IndexOf(const S: string): Integer;", &TStrings::IndexOf);
        strings.Method("function IndexOfName(const Name: string): Integer;", &TStrings::IndexOfName);
        strings.Method("procedure Exchange(Index1, Index2: Integer);", &TStrings::Exchange);
        strings.Method("procedure Move(CurIndex, NewIndex: Integer);", &TStrings::Move);
        strings.Method("procedure BeginUpdate;", &TStrings::BeginUpdate);
        strings.Method("procedure EndUpdate;", &TStrings::EndUpdate);
        // LoadFromFile checks the run's room for the text itself, from the size of the file it opened
        strings.Method("procedure LoadFromFile(const FileName: string);",
                       [](TStrings& self, const std::string& f) { self.LoadFromFile(f); });
        strings.Method("procedure SaveToFile(const FileName: string);",
                       [](TStrings& self, const std::string& f) { self.SaveToFile(f); });
        // The room check is made before anything is read. Passing the whole Size is cut down by
        // CheckTextRoom to what lies after the position: a 1000-byte stream at position 900 is
        // checked as 100 bytes, i.e. 200 bytes of text.
        strings.Method("procedure LoadFromStream(Stream: TStream);", [](TStrings& self, TStream* stream) {
            TStream& source = StreamArg(stream, "LoadFromStream");
            CheckTextRoom(source, source.Size());
            self.LoadFromStream(source);
        });
        // A nil stream raises EStreamError before anything is written.
        strings.Method("procedure SaveToStream(Stream: TStream);", [](TStrings& self, TStream* stream) {
            self.SaveToStream(StreamArg(stream, "SaveToStream"));
        });
        strings.Method("function GetCount: Integer;", &TStrings::Count);
        // Bound through the raw call so that ReadInto writes the string straight into the call's
        // result. The script's Integer index is narrowed to int.
        strings.RegisterMethod("function Get(Index: Integer): string;");
        strings.Bind("Get", [](TScriptCall& call) {
            static_cast<const TStrings*>(call.SelfPtr())->ReadInto(int(call.Arg(0).AsInteger()), call.Result());
        });
        strings.Method("procedure Put(Index: Integer; const S: string);", &TStrings::Put);
        strings.Method("function GetName(Index: Integer): string;", &TStrings::Names);
        strings.Method("function GetValue(const Name: string): string;", &TStrings::Values);
        strings.Method("procedure SetValue(const Name, Value: string);", &TStrings::SetValues);
        strings.Method("function GetValueFromIndex(Index: Integer): string;", &TStrings::ValueFromIndex);
        strings.Method("procedure SetValueFromIndex(Index: Integer; const Value: string);",
                       &TStrings::SetValueFromIndex);
        strings.Method("function GetTextStr: string;", &TStrings::Text);
        strings.Method("procedure SetTextStr(const Value: string);", &TStrings::SetText);
        strings.Method("function GetCommaText: string;", &TStrings::CommaText);
        strings.Method("procedure SetCommaText(const Value: string);", &TStrings::SetCommaText);
        strings.Method("function GetDelimitedText: string;", &TStrings::DelimitedText);
        strings.Method("procedure SetDelimitedText(const Value: string);", &TStrings::SetDelimitedText);
        strings.Method("function GetDelimiter: Char;", &TStrings::Delimiter);
        strings.Method("procedure SetDelimiter(Value: Char);", &TStrings::SetDelimiter);
        strings.Method("function GetQuoteChar: Char;", &TStrings::QuoteChar);
        strings.Method("procedure SetQuoteChar(Value: Char);", &TStrings::SetQuoteChar);
        strings.Method("function GetStrictDelimiter: Boolean;", &TStrings::StrictDelimiter);
        strings.Method("procedure SetStrictDelimiter(Value: Boolean);", &TStrings::SetStrictDelimiter);
        strings.Method("function GetNameValueSeparator: Char;", &TStrings::NameValueSeparator);
        strings.Method("procedure SetNameValueSeparator(Value: Char);", &TStrings::SetNameValueSeparator);
        // Each property below names accessor methods registered above in this same callback.
        strings.RegisterProperty("property Count: Integer read GetCount;");
        // As the default property, Strings[i] is what list[i] reads and writes.
        strings.RegisterProperty("property Strings[Index: Integer]: string read Get write Put; default;");
        strings.RegisterProperty("property Names[Index: Integer]: string read GetName;");
        strings.RegisterProperty("property Values[const Name: string]: string read GetValue write SetValue;");
        strings.RegisterProperty("property ValueFromIndex[Index: Integer]: string read GetValueFromIndex "
                                 "write SetValueFromIndex;");
        strings.RegisterProperty("property Text: string read GetTextStr write SetTextStr;");
        strings.RegisterProperty("property CommaText: string read GetCommaText write SetCommaText;");
        strings.RegisterProperty(
            "property DelimitedText: string read GetDelimitedText write SetDelimitedText;");
        strings.RegisterProperty("property Delimiter: Char read GetDelimiter write SetDelimiter;");
        strings.RegisterProperty("property QuoteChar: Char read GetQuoteChar write SetQuoteChar;");
        strings.RegisterProperty(
            "property StrictDelimiter: Boolean read GetStrictDelimiter write SetStrictDelimiter;");
        strings.RegisterProperty(
            "property NameValueSeparator: Char read GetNameValueSeparator write SetNameValueSeparator;");
    });

    // Declared outside the lazy callback, so the enum type exists by the time TStringList's
    // members that name it are declared. Its ordinals are 0, 1 and 2 in the order listed.
    host.AddDeclarations("type TDuplicates = (dupIgnore, dupAccept, dupError);");
    AddLibraryClass<TStringList, TStrings>(host, "TStringList", "TStrings", [](auto& list) {
        // Script-made string lists are plain TStringList objects, the same native type that
        // plug-ins receive.
        list.Constructor("constructor Create;", [] { return new TStringList; });
        list.Method("procedure Sort;", &TStringList::Sort);
        // The var Index parameter binds to int&, so Find reports both whether S was found and the
        // index it gives.
        list.Method("function Find(const S: string; var Index: Integer): Boolean;",
                    [](TStringList& self, std::u16string_view s, int& index) { return self.Find(s, index); });
        list.Method("function GetSorted: Boolean;", &TStringList::Sorted);
        list.Method("procedure SetSorted(Value: Boolean);", &TStringList::SetSorted);
        list.Method("function GetCaseSensitive: Boolean;", &TStringList::CaseSensitive);
        list.Method("procedure SetCaseSensitive(Value: Boolean);", &TStringList::SetCaseSensitive);
        list.RegisterMethod("function GetDuplicates: TDuplicates;");
        // The enum crosses to the script as its integer ordinal.
        list.Bind("GetDuplicates", [](TScriptCall& call) {
            call.Result().SetInteger(static_cast<TStringList*>(call.SelfPtr())->Duplicates());
        });
        list.RegisterMethod("procedure SetDuplicates(Value: TDuplicates);");
        list.Bind("SetDuplicates", [](TScriptCall& call) {
            // The ordinal is checked before the cast, so an out-of-range value never becomes a
            // TDuplicates. Example: 3 raises EStringListError "Invalid duplicates value 3".
            const int64_t v = call.Arg(0).AsInteger();
            if (v < dupIgnore || v > dupError)
                throw EStringListError("Invalid duplicates value " + std::to_string(v));
            static_cast<TStringList*>(call.SelfPtr())->SetDuplicates(static_cast<TDuplicates>(v));
        });
        list.RegisterProperty("property Sorted: Boolean read GetSorted write SetSorted;");
        list.RegisterProperty(
            "property CaseSensitive: Boolean read GetCaseSensitive write SetCaseSensitive;");
        list.RegisterProperty("property Duplicates: TDuplicates read GetDuplicates write SetDuplicates;");
    });
}

void DeclareList(TScriptHost& host) {
    // The script's TList is backed by TScriptObjectList, so every item it holds is a counted
    // reference.
    AddLibraryClass<TScriptObjectList>(host, "TList", "TObject", [](auto& list) {
        list.Constructor("constructor Create;", [] { return new TScriptObjectList; });
        // Registers the declaration and binds a raw routine under the name parsed from it, e.g.
        // "Add" from "function Add(Item: TObject): Integer;". It captures list by reference, which
        // is valid only within this callback.
        auto bind = [&list](const char* declaration, void (*proc)(TScriptCall&)) {
            list.RegisterMethod(declaration);
            list.Bind(hv::script::detail::NameOfDeclaration(declaration), proc);
        };
        // Add returns the index the new item took, as the list reports it.
        bind("function Add(Item: TObject): Integer;", [](TScriptCall& call) {
            call.Result().SetInteger(ListOf(call).Add(TScriptObjectList::Cell(call, 0)));
        });
        // The index is narrowed from the script's integer to int before Insert.
        bind("procedure Insert(Index: Integer; Item: TObject);", [](TScriptCall& call) {
            ListOf(call).Insert(int(call.Arg(0).AsInteger()), TScriptObjectList::Cell(call, 1));
        });
        bind("function Remove(Item: TObject): Integer;", [](TScriptCall& call) {
            call.Result().SetInteger(ListOf(call).Remove(TScriptObjectList::Cell(call, 0)));
        });
        bind("function IndexOf(Item: TObject): Integer;", [](TScriptCall& call) {
            call.Result().SetInteger(ListOf(call).IndexOf(TScriptObjectList::Cell(call, 0)));
        });
        // Extract goes through Notify as a non-lnAdded action, so the list's own reference is
        // released.
        bind("function Extract(Item: TObject): TObject;", [](TScriptCall& call) {
            // The argument's own reference keeps the object while it leaves the list.
            TScriptObjectList::SetResult(call, ListOf(call).Extract(TScriptObjectList::Cell(call, 0)));
        });
        // First and Last turn the stored cell back into an object reference through SetResult.
        bind("function First: TObject;",
             [](TScriptCall& call) { TScriptObjectList::SetResult(call, ListOf(call).First()); });
        bind("function Last: TObject;",
             [](TScriptCall& call) { TScriptObjectList::SetResult(call, ListOf(call).Last()); });
        bind("function Get(Index: Integer): TObject;", [](TScriptCall& call) {
            TScriptObjectList::SetResult(call, ListOf(call).Get(int(call.Arg(0).AsInteger())));
        });
        // Put stores the argument's cell at the given index.
        bind("procedure Put(Index: Integer; Item: TObject);", [](TScriptCall& call) {
            ListOf(call).Put(int(call.Arg(0).AsInteger()), TScriptObjectList::Cell(call, 1));
        });
        // These bind TList's own members directly; any notification they raise reaches the
        // TScriptObjectList override through virtual dispatch.
        list.Method("procedure Delete(Index: Integer);", &TList::Delete);
        list.Method("procedure Clear;", &TList::Clear);
        list.Method("procedure Exchange(Index1, Index2: Integer);", &TList::Exchange);
        list.Method("procedure Move(CurIndex, NewIndex: Integer);", &TList::Move);
        list.Method("procedure Pack;", &TList::Pack);
        list.Method("function GetCount: Integer;", &TList::Count);
        // Count is writable, unlike TStrings' Count, which is read-only.
        list.Method("procedure SetCount(Value: Integer);", &TList::SetCount);
        list.RegisterProperty("property Count: Integer read GetCount write SetCount;");
        list.RegisterProperty("property Items[Index: Integer]: TObject read Get write Put; default;");
    });
}

void DeclareStreams(TScriptHost& host) {
    AddLibraryClass<TStream>(host, "TStream", "TObject", [](auto& stream) {
        // The run's room for up to Count bytes of text is checked before StreamRead fills the var
        // buffer.
        stream.Method("function Read(var Buffer: string; Count: Integer): Integer;",
                      [](TStream& self, std::u16string& buffer, int64_t count) {
                          CheckTextRoom(self, count);
                          return StreamRead(self, buffer, count);
                      });
        stream.Method(
            "function Write(const Buffer: string; Count: Integer): Integer;",
            [](TStream& self, S buffer, int64_t count) { return StreamWrite(self, buffer, count); });
        // Origin arrives as an int; the soFromBeginning, soFromCurrent and soFromEnd constants
        // declared below give it the values 0, 1 and 2.
        stream.Method(
            "function Seek(Offset: Int64; Origin: Word): Int64;",
            [](TStream& self, int64_t offset, int origin) { return StreamSeek(self, offset, origin); });
        // A nil source raises EStreamError before any copying is done.
        stream.Method("function CopyFrom(Source: TStream; Count: Int64): Int64;",
                      [](TStream& self, TStream* source, int64_t count) {
                          return self.CopyFrom(StreamArg(source, "CopyFrom"), count);
                      });
        stream.Method("function GetPosition: Int64;", [](TStream& self) { return self.Position(); });
        stream.Method("procedure SetPosition(Value: Int64);",
                      [](TStream& self, int64_t v) { self.SetPosition(v); });
        stream.Method("function GetSize: Int64;", [](TStream& self) { return self.Size(); });
        stream.Method("procedure SetSize(NewSize: Int64);",
                      [](TStream& self, int64_t v) { self.SetSize(v); });
        stream.RegisterProperty("property Position: Int64 read GetPosition write SetPosition;");
        stream.RegisterProperty("property Size: Int64 read GetSize write SetSize;");
    });

    AddLibraryClass<TFileStream, TStream>(host, "TFileStream", "TStream", [](auto& file) {
        // release() hands ownership of the new stream to the script object that the constructor
        // creates.
        file.Constructor("constructor Create(const FileName: string; Mode: Word);",
                         [](S fileName, int64_t mode) { return CreateFileStream(fileName, mode).release(); });
    });

    AddLibraryClass<TMemoryStream, TStream>(host, "TMemoryStream", "TStream", [](auto& memory) {
        // Script-made memory streams are TChargedStream instances; the methods below call
        // SyncCharge after each change to the stream's contents.
        memory.Constructor("constructor Create;", [] { return new TChargedStream<TMemoryStream>; });
        memory.Method("procedure Clear;", [](TMemoryStream& self) {
            self.Clear();
            // SyncCharge runs after Clear so that it sees the emptied stream.
            SyncCharge(self);
        });
        memory.Method("procedure LoadFromFile(const FileName: string);",
                      [](TMemoryStream& self, const std::string& f) {
                          // file_size with an error_code does not throw. When the size is known,
                          // SyncCharge is given it before loading; otherwise that step is skipped
                          // and loading goes ahead.
                          std::error_code ec;
                          if (auto size = std::filesystem::file_size(f, ec); !ec)
                              SyncCharge(self, int64_t(size));
                          self.LoadFromFile(f);
                          // Called again after loading, without a size, so that it reflects what
                          // was actually loaded.
                          SyncCharge(self);
                      });
        memory.Method("procedure SaveToFile(const FileName: string);",
                      [](TMemoryStream& self, const std::string& f) { self.SaveToFile(f); });
        memory.Method("procedure LoadFromStream(Stream: TStream);", [](TMemoryStream& self, TStream* s) {
            TStream& source = StreamArg(s, "LoadFromStream");
            // The source's whole Size is given to SyncCharge before the load, and the stream is
            // synced again afterwards, as in LoadFromFile.
            SyncCharge(self, source.Size());
            self.LoadFromStream(source);
            SyncCharge(self);
        });
        memory.Method("procedure SaveToStream(Stream: TStream);", [](TMemoryStream& self, TStream* s) {
            // A nil target raises EStreamError before anything is written.
            self.SaveToStream(StreamArg(s, "SaveToStream"));
        });
    });

    AddLibraryClass<TStringStream, TMemoryStream>(host, "TStringStream", "TMemoryStream", [](auto& str) {
        // As with TFileStream, release() passes ownership of the new stream to the script object.
        str.Constructor("constructor Create(const AString: string);",
                        [](S s) { return CreateStringStream(s).release(); });
        str.Method("function GetDataString: string;", [](TStringStream& self) { return DataString(self); });
        // The room check comes first, cut down by CheckTextRoom to the bytes left after the
        // position.
        str.Method("function ReadString(Count: Integer): string;", [](TStringStream& self, int64_t count) {
            CheckTextRoom(self, count);
            return ReadString(self, count);
        });
        str.Method("procedure WriteString(const AString: string);",
                   [](TStringStream& self, S s) { WriteString(self, s); });
        str.RegisterProperty("property DataString: string read GetDataString;");
    });

    // Each mode constant is published to scripts as a Word, with its native value.
    const std::pair<const char*, int64_t> modes[] = {
        {"fmCreate", fmCreate},
        {"fmOpenRead", fmOpenRead},
        {"fmOpenWrite", fmOpenWrite},
        {"fmOpenReadWrite", fmOpenReadWrite},
        {"fmShareCompat", fmShareCompat},
        {"fmShareExclusive", fmShareExclusive},
        {"fmShareDenyWrite", fmShareDenyWrite},
        {"fmShareDenyRead", fmShareDenyRead},
        {"fmShareDenyNone", fmShareDenyNone},
    };
    for (const auto& [name, value] : modes)
        host.AddConstant(name, "Word", value);
    // Seek's origin values.
    host.AddConstant("soFromBeginning", "Word", int64_t(0));
    host.AddConstant("soFromCurrent", "Word", int64_t(1));
    host.AddConstant("soFromEnd", "Word", int64_t(2));
}

} // namespace

// Each exception class is declared after its parent: EStreamError comes before EReadError and
// EFileStreamError, and EFileStreamError before EFOpenError. Within the class library, TPersistent
// comes before TStrings, TStrings before TStringList, and TStream before its descendants.
void DeclareClassLibrary(TScriptHost& host) {
    DeclareExceptionClass(host, "EListError", "Exception");
    DeclareExceptionClass(host, "EStringListError", "Exception");
    DeclareExceptionClass(host, "EStreamError", "Exception");
    DeclareExceptionClass(host, "EReadError", "EStreamError");
    DeclareExceptionClass(host, "EWriteError", "EStreamError");
    DeclareExceptionClass(host, "EFileStreamError", "EStreamError");
    DeclareExceptionClass(host, "EFOpenError", "EFileStreamError");
    DeclareExceptionClass(host, "EFCreateError", "EFileStreamError");
    DeclareStreams(host);
    DeclareStrings(host);
    DeclareList(host);
}

} // namespace hv::rtl
