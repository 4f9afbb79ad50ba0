// File-name routines with "/" (Free Pascal on Linux gives the same values) and the file tests.
#include "script/rtl/SysFiles.h"
#include "script/rtl/TList.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace hv::rtl;

namespace {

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
    EXPECT_EQ(Utf8(ChangeFileExt(u"/a/b/c.txt", u".bak")), "/a/b/c.bak");
    EXPECT_EQ(Utf8(ChangeFileExt(u"/a.b/c", u".x")), "/a.b/c.x");
    EXPECT_EQ(Utf8(ChangeFileExt(u"c.tar.gz", u"")), "c.tar");
    EXPECT_EQ(Utf8(ChangeFileExt(u"c", u"x")), "cx");
    EXPECT_EQ(Utf8(IncludeTrailingPathDelimiter(u"/a")), "/a/");
    EXPECT_EQ(Utf8(IncludeTrailingPathDelimiter(u"/a/")), "/a/");
    EXPECT_EQ(Utf8(IncludeTrailingPathDelimiter(u"")), "/");
}

TEST(SysFiles, ExistenceTellsFilesFromDirectories) {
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
    EXPECT_FALSE(FileExists(TStr(u"/tmp\0x", 6)));
    std::filesystem::remove_all(dir);
}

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
    l.SetCount(3);
    l.Pack();
    EXPECT_EQ(l.Count(), 1);
    try {
        l.Get(1);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }
    EXPECT_THROW(l.Insert(3, &a), EListError);
    EXPECT_THROW(l.SetCount(-1), EListError);
}

} // namespace
