#pragma once
// What scripts do with the foundation's streams beyond the native calls: string buffers.
//
// Script strings are UTF-16 and stream bytes are single-byte Windows-1252 text, so each byte read
// becomes one character and each character written one byte (a character the code page lacks is
// written as "?"). Scripts' TStream, TFileStream, TMemoryStream and TStringStream are the
// foundation's objects themselves: a plug-in that receives a script's stream gets the native one.
#include "foundation/io/Stream.h"
#include "script/ScriptMemoryRoom.h"
#include "script/ScriptValue.h"
#include "script/rtl/SysStrings.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace hv::rtl {

// Reads up to count bytes at the position into buffer (which then holds exactly the characters
// read); answers the number of bytes read.
int64_t StreamRead(TStream& stream, TStr& buffer, int64_t count);
// Writes the first count characters of buffer (at most all of it); answers the bytes written.
int64_t StreamWrite(TStream& stream, const TStr& buffer, int64_t count);
// Moves the position: origin 0 from the start, 1 from the position, 2 from the end.
int64_t StreamSeek(TStream& stream, int64_t offset, int origin);
// The bytes from the position to the end, as text (at most maxBytes, else raises).
TStr StreamReadRest(TStream& stream, int64_t maxBytes);
// The same bytes undecoded, for a reader that decodes them piece by piece.
std::string StreamReadRestBytes(TStream& stream, int64_t maxBytes);

// A memory stream that a script makes (TMemoryStream, TStringStream): what it holds is charged to
// the run (see TMemoryCharge), before a write or a new size takes the memory.
template <class Base> class TChargedStream final : public Base {
public:
    template <class... A> explicit TChargedStream(A&&... args) : Base(std::forward<A>(args)...) { Sync(); }
    int64_t Write(const void* buffer, int64_t count) override {
        if (count <= 0)
            return Base::Write(buffer, count);
        Reserve(this->Position() + count);
        const int64_t written = Base::Write(buffer, count);
        Sync();
        return written;
    }
    void SetSize(int64_t newSize) override {
        Reserve(newSize);
        Base::SetSize(newSize);
        Sync();
    }
    // After what replaces or empties the content (Clear, LoadFromFile, LoadFromStream): what the
    // stream holds room for, which a growing stream makes up to twice its size.
    void Sync() { FCharge.Set(this->Capacity()); }
    // Before content of `end` bytes comes in: the room the stream grows to for it.
    void Reserve(int64_t end) {
        const int64_t room = this->Capacity();
        const int64_t grown = end <= room ? room : std::max(end, 2 * this->Size());
        if (grown > FCharge.Bytes())
            FCharge.Set(grown);
    }

private:
    script::TMemoryCharge FCharge;
};
// Brings the charge of a script's memory stream up to date, or with `expected` >= 0 charges it for
// that many bytes before they come in (nothing for a plug-in's own stream).
void SyncCharge(TMemoryStream& stream, int64_t expected = -1);

// A file stream that a script opens: it holds one of the run's places for open streams while it
// is open, so that one run cannot take every descriptor of the process.
class TScriptFileStream final : private script::TStreamPlace, public TFileStream {
public:
    TScriptFileStream(const std::string& fileName, uint16_t mode)
        : TStreamPlace(fileName), TFileStream(fileName, mode) {}
};

// fmCreate, or an fmOpen mode or-ed with one fmShare flag; anything else raises EStreamError.
std::unique_ptr<TFileStream> CreateFileStream(const TStr& fileName, int64_t mode);
std::unique_ptr<TStringStream> CreateStringStream(const TStr& dataString);
TStr DataString(const TStringStream& stream);
TStr ReadString(TStringStream& stream, int64_t count);
void WriteString(TStringStream& stream, const TStr& text);

} // namespace hv::rtl
