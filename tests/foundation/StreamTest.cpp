/*
 * Checks the stream classes: memory and string streams in memory, and file streams over real files
 * in temporary folders. The tests cover reading, writing, seeking, resizing and copying between
 * streams, the exceptions raised when a stream runs out or a file cannot be opened or created, and
 * the permission bits a new file is created with. The last test shows that share-mode locks only
 * keep out other streams that also ask for a lock.
 */
#include "foundation/io/Stream.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace hv;
using namespace hv::test;
namespace fs = std::filesystem;

TEST(StreamTest, MemoryStreamReadsWritesSeeksAndGrowsWithZeros) {
    TMemoryStream s;
    s.WriteBuffer("hello");
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 3);
    char two[2];
    s.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "lo");
    EXPECT_EQ(s.Read(two, 2), 0); // at the end

    // A write past the end first fills the gap up to the position with zero bytes.
    s.SetPosition(7); // beyond the end: a write fills the gap with zeros
    s.WriteBuffer("!");
    EXPECT_EQ(s.Bytes(), std::string("hello\0\0!", 8));

    // Shrinking below the position moves the position back to the new end.
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_EQ(s.Bytes(), "he");
    // A seek before the start throws, and ReadBuffer throws on a short read, while Read just
    // returns how many bytes it got.
    EXPECT_THROW(s.Seek(-3, TSeekOrigin::soCurrent), EStreamError);
    EXPECT_THROW(s.ReadBuffer(two, 1), EReadError);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
}

// A count of 0 rewinds the source and copies all of it; a positive count copies from the current
// position and throws if the source has fewer bytes left.
TEST(StreamTest, CopyFromCopiesFromThePositionOrTheWholeSourceForCountZero) {
    TStringStream source("0123456789");
    source.SetPosition(4);
    TMemoryStream target;
    EXPECT_EQ(target.CopyFrom(source, 3), 3);
    EXPECT_EQ(target.Bytes(), "456");
    EXPECT_EQ(target.CopyFrom(source, 0), 10);
    EXPECT_EQ(target.Bytes(), "4560123456789");
    EXPECT_THROW(target.CopyFrom(source, 1), EReadError); // source at its end
}

TEST(StreamTest, StringStreamDataStringAndReadString) {
    // Embedded zero bytes and high bytes pass through unchanged in both directions.
    TStringStream s(std::string("a\0b\xFF", 4));
    EXPECT_EQ(s.ReadString(2), std::string("a\0", 2));
    EXPECT_EQ(s.ReadString(10), "b\xFF");
    s.WriteString("z");
    EXPECT_EQ(s.DataString(), std::string("a\0b\xFFz", 5));
}

TEST(StreamTest, FileStreamCreatesOpensAndResizesRealFiles) {
    TTempFolder dir;
    const std::string name = dir / "data.bin";
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("abcdef");
        // Cutting a file shorter also pulls the position back to the new end.
        f.SetSize(4);
        EXPECT_EQ(f.Size(), 4);
        EXPECT_EQ(f.Position(), 4);
        f.FlushToDisk();
    }
    EXPECT_EQ(ReadFile(name), "abcd");
    {
        TFileStream f(name, fmOpenReadWrite);
        f.Seek(0, TSeekOrigin::soEnd);
        f.WriteBuffer("xy");
    }
    EXPECT_EQ(ReadFile(name), "abcdxy");
    {
        TFileStream f(name, fmOpenRead);
        TMemoryStream m;
        m.LoadFromStream(f);
        EXPECT_EQ(m.Bytes(), "abcdxy");
        EXPECT_THROW(f.WriteBuffer("no"), EWriteError);
    }
    TMemoryStream m("copy");
    m.SaveToFile(dir / "copy.bin");
    TMemoryStream back;
    back.LoadFromFile(dir / "copy.bin");
    EXPECT_EQ(back.Bytes(), "copy");

    { TFileStream f(dir / "private.bin", fmCreate, 0600); }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "private.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StreamTest, FileStreamErrorsCarryTheNameAndTheOsError) {
    TTempFolder dir;
    try {
        // Errors carry the OS error code and the file name; a folder cannot be opened as a file.
        TFileStream f(dir / "missing.txt", fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
        EXPECT_NE(e.Message().find("missing.txt"), std::string::npos);
    }
    try {
        TFileStream f(dir / "no/such/folder.txt", fmCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    fs::create_directory(dir / "sub");
    EXPECT_THROW(TFileStream(dir / "sub", fmOpenRead), EFOpenError);
}

TEST(StreamTest, ShareFlagsAreHonouredBetweenStreamsThatAskForThem) {
    TTempFolder dir;
    const std::string name = dir / "shared.txt";
    TFileStream(name, fmCreate).WriteBuffer("x");
    {
        // The exclusive lock refuses streams that ask for a share mode, but a stream that asks for
        // none opens anyway.
        TFileStream exclusive(name, fmOpenRead | fmShareExclusive);
        EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyWrite), EFOpenError);
        EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareExclusive), EFOpenError);
        TFileStream plain(name, fmOpenRead); // asks for no lock
    }
    {
        // Two deny-write readers can share the file, while an exclusive writer is refused until
        // both close; the last open succeeds because the locks end with their streams.
        TFileStream reader1(name, fmOpenRead | fmShareDenyWrite);
        TFileStream reader2(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_THROW(TFileStream(name, fmOpenReadWrite | fmShareExclusive), EFOpenError);
    }
    TFileStream again(name, fmOpenReadWrite | fmShareExclusive);
}
