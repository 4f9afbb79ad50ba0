// File-name routines with "/" (Free Pascal on Linux gives the same values) and the file tests.
#include "script/rtl/SysFiles.h"
#include "script/rtl/TList.h"
#include "script/rtl/TPersistent.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace hv::rtl;

namespace {

// Each case splits one name three ways: the path keeps its trailing "/", the name is what follows
// the last "/", and the extension runs from the last dot of that name only. A dot inside a
// directory ("/a.b/c") or at the start of the name (".bashrc", "/a/.b") gives no extension, while
// a lone trailing dot ("c.") is itself the extension.
TEST(SysFiles, NameParts) {
    struct TCase {
        const char* Name;
        const char *Path, *File, *Ext;
    } cases[] = {
        {"/a/b/c.txt", "/a/b/", "c.txt", ".txt"},
        {"c.txt", "", "c.txt", ".txt"},
        {"/", "/", "", ""},
        {"/a/b/", "/a/b/", "", ""},
        {"/a.b/c", "/a.b/", "c", ""},
        {"c.tar.gz", "", "c.tar.gz", ".gz"},
        {".bashrc", "", ".bashrc", ""},
        {"c.", "", "c.", "."},
        {"/a/.b", "/a/", ".b", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(ExtractFilePath(Str(c.Name))), c.Path) << c.Name;
        EXPECT_EQ(Utf8(ExtractFileName(Str(c.Name))), c.File) << c.Name;
        EXPECT_EQ(Utf8(ExtractFileExt(Str(c.Name))), c.Ext) << c.Name;
    }
    // ChangeFileExt swaps only the last extension ("c.tar.gz" loses just ".gz") and adds no dot of
    // its own, so "c" with "x" becomes "cx".
    EXPECT_EQ(Utf8(ChangeFileExt(u"/a/b/c.txt", u".bak")), "/a/b/c.bak");
    EXPECT_EQ(Utf8(ChangeFileExt(u"/a.b/c", u".x")), "/a.b/c.x");
    EXPECT_EQ(Utf8(ChangeFileExt(u"c.tar.gz", u"")), "c.tar");
    EXPECT_EQ(Utf8(ChangeFileExt(u"c", u"x")), "cx");
    EXPECT_EQ(Utf8(IncludeTrailingPathDelimiter(u"/a")), "/a/");
    EXPECT_EQ(Utf8(IncludeTrailingPathDelimiter(u"/a/")), "/a/");
    // An empty path still gets the delimiter, giving "/" rather than "".
    EXPECT_EQ(Utf8(IncludeTrailingPathDelimiter(u"")), "/");
}

TEST(SysFiles, ExistenceTellsFilesFromDirectories) {
    // The process id keeps runs started side by side from sharing, and then deleting, one
    // directory.
    auto dir = std::filesystem::temp_directory_path() / ("hv_rtl_files_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "f.txt") << "x";
    TStr d = Str(dir.string());
    EXPECT_TRUE(DirectoryExists(d));
    EXPECT_FALSE(FileExists(d));
    EXPECT_TRUE(FileExists(d + u"/f.txt"));
    EXPECT_FALSE(DirectoryExists(d + u"/f.txt"));
    EXPECT_FALSE(FileExists(d + u"/missing"));
    EXPECT_FALSE(FileExists(u""));
    // The explicit length 6 keeps the NUL inside the string; a name holding a NUL must be reported
    // as no file.
    EXPECT_FALSE(FileExists(TStr(u"/tmp\0x", 6)));
    std::filesystem::remove_all(dir);
}

// The list goes [c,a,b], then Exchange gives [b,a,c] and Move gives [c,b,a]; Remove returns the
// index it took a from (2), or -1 once a is gone.
TEST(TList, OrderAndBounds) {
    int a = 1, b = 2, c = 3;
    TList l;
    l.Add(&a);
    l.Add(&b);
    l.Insert(0, &c);
    EXPECT_EQ(l.IndexOf(&a), 1);
    l.Exchange(0, 2);
    EXPECT_EQ(l.First(), &b);
    EXPECT_EQ(l.Last(), &c);
    l.Move(2, 0);
    EXPECT_EQ(l.Get(0), &c);
    EXPECT_EQ(l.Remove(&a), 2);
    EXPECT_EQ(l.Remove(&a), -1);
    EXPECT_EQ(l.Extract(&b), &b);
    // SetCount pads with nil entries to [c,nil,nil], and Pack drops every nil, leaving only c.
    l.SetCount(3);
    l.Pack();
    EXPECT_EQ(l.Count(), 1);
    try {
        l.Get(1);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }
    // Inserting at index 3 fails because the count is 1; an index may be at most equal to the
    // count.
    EXPECT_THROW(l.Insert(3, &a), EListError);
    EXPECT_THROW(l.SetCount(-1), EListError);
}

} // namespace

namespace {

// A list that owns references hears of every item that comes and goes, exactly once.
class TCountingList : public TList {
public:
    // Clear is called here because the Notify override is still reached only while this derived
    // destructor runs.
    ~TCountingList() override { Clear(); }
    int Live = 0, Extracted = 0;

protected:
    // Every action other than lnAdded takes an item away, so Live is added minus removed;
    // lnExtracted is counted once more on its own.
    void Notify(void*, TListNotification action) override {
        if (action == lnAdded)
            ++Live;
        else
            --Live;
        if (action == lnExtracted)
            ++Extracted;
    }
};

TEST(TList, NotifyBalancesEveryChange) {
    int a = 1, b = 2, c = 3;
    TCountingList l;
    l.Add(&a);
    l.Add(nullptr);
    l.Insert(0, &b);
    // The nil added earlier must never reach Notify: had it been counted, Live would be 3 here,
    // not 2.
    l.Put(1, &c); // a out, c in
    EXPECT_EQ(l.Live, 2);
    EXPECT_EQ(l.Extract(&c), &c);
    EXPECT_EQ(l.Extracted, 1);
    l.Add(&a);
    // The list is [b,nil,a]; shrinking to 1 reports only a, so Live falls from 2 to 1.
    l.SetCount(1); // drops a and the nil
    EXPECT_EQ(l.Live, 1);
    l.Remove(&b);
    EXPECT_EQ(l.Live, 0);
    l.Add(&a);
    l.Add(&b);
    l.Clear();
    EXPECT_EQ(l.Live, 0);
    EXPECT_EQ(l.Count(), 0);
}

// Assign between unrelated classes raises EConvertError, naming the source by its ClassName
// override and the target by its own.
TEST(TPersistent, AssignAcrossKindsRaises) {
    class TOther : public TPersistent {
        const char* ClassName() const override { return "TOther"; }
    } other;
    TPersistent base;
    try {
        base.Assign(other);
        FAIL();
    } catch (const hv::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TOther to a TPersistent");
    }
}

} // namespace
