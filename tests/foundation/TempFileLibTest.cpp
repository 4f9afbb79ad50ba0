#include "foundation/io/TempFileLib.h"
#include "foundation/io/TarvikLibFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace hv;
namespace fs = std::filesystem;

namespace {

class TempFileLibTest : public ::testing::Test {
protected:
    TempFileLibTest() {
        std::string pattern = (fs::temp_directory_path() / "hvtempXXXXXX").string();
        FDir = ::mkdtemp(pattern.data());
    }
    ~TempFileLibTest() override { fs::remove_all(FDir); }
    std::string FDir;
};

} // namespace

TEST_F(TempFileLibTest, MakesNewEmptyPrivateFilesWithPrefixAndExtension) {
    TTarvikTempFileLib lib;
    EXPECT_EQ(lib.DefaultTempPath(), TarvikLib::TempDirectory());
    lib.SetDefaultTempPath(FDir);
    EXPECT_EQ(lib.DefaultTempPath(), FDir + "/");

    const std::string a = lib.MakeTempFile(), b = lib.MakeTempFile();
    EXPECT_NE(a, b);
    for (const auto& name : {a, b}) {
        const fs::path p(name);
        EXPECT_EQ(p.parent_path().string(), FDir);
        EXPECT_EQ(p.filename().string().substr(0, 3), "tmp");
        EXPECT_EQ(p.extension().string(), ".tmp");
        struct stat st {};
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const std::string c = lib.MaketempFileInSpecificDir(FDir + "/");
    EXPECT_EQ(fs::path(c).parent_path().string(), FDir);
}

TEST_F(TempFileLibTest, BlankOrMissingFoldersRaise) {
    TTarvikTempFileLib lib;
    try {
        lib.MaketempFileInSpecificDir("");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Dir is cannot be blank");
    }
    try {
        lib.MaketempFileInSpecificDir(FDir + "/missing");
        FAIL();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message().rfind("TTarvikTempFilePath.MakeTempFile - GetTempFileName <> 0", 0), 0u);
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    EXPECT_TRUE(fs::is_empty(FDir));
}

TEST_F(TempFileLibTest, ManyThreadsGetDistinctFilesWhileThePathChanges) {
    TTarvikTempFileLib& lib = TempFileLibInstance();
    const std::string original = lib.DefaultTempPath();
    fs::create_directory(FDir + "/a");
    fs::create_directory(FDir + "/b");
    lib.SetDefaultTempPath(FDir + "/a");
    std::vector<std::vector<std::string>> made(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < made.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                if (t == 0 && i % 4 == 0)
                    lib.SetDefaultTempPath(FDir + (i % 8 == 0 ? "/b" : "/a"));
                made[t].push_back(lib.MakeTempFile());
            }
        });
    for (auto& t : threads)
        t.join();
    lib.SetDefaultTempPath(original);
    std::set<std::string> all;
    for (const auto& list : made)
        for (const auto& name : list) {
            EXPECT_TRUE(all.insert(name).second) << name;
            EXPECT_TRUE(fs::exists(name)) << name;
        }
    EXPECT_EQ(all.size(), 240u);
}
