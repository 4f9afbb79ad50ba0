/*
 * Tests for temporary files and the program's own folders. New temp files must be empty,
 * owner-only and named tmp*.tmp in the chosen folder; a blank or missing folder raises an error
 * and leaves nothing behind; threads sharing one instance get distinct files while another thread
 * keeps switching the default path. Owned folders that were removed or loosened are made again
 * with their mode at the next use, while a file in their place is left alone. Each test gets a
 * fresh directory from mkdtemp, removed with its contents afterwards.
 */
#include "foundation/io/TempFileLib.h"
#include "foundation/io/OwnedFolder.h"
#include "foundation/io/TarvikLibFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
        // mkdtemp replaces the X's in place, so the pattern's buffer must be writable; on success
        // it returns that same buffer.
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
    // The setter stores the path with a trailing slash.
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
        // The mode is masked to its permission bits so the file-type bits do not affect the
        // comparison.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // A folder given with a trailing slash yields a file directly inside it.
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
        // A missing folder raises EOSError carrying errno ENOENT, with a message that starts with
        // a fixed prefix.
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    // Neither failure leaves a file behind.
    EXPECT_TRUE(fs::is_empty(FDir));
}

TEST_F(TempFileLibTest, ManyThreadsGetDistinctFilesWhileThePathChanges) {
    // The shared instance puts every thread on one object; its original path is restored after the
    // threads join.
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
                // Thread 0 switches the path before every fourth call, to b at i 0, 8, 16 and to a
                // at 4, 12, 20, so path changes race with file creation in the other threads.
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
    // Six threads times 40 files gives 240 names, all distinct and all present.
    EXPECT_EQ(all.size(), 240u);
}

// The program's own folders, gone while it runs (removed, with their parents, or made by someone
// else with a loose mode): each use makes them again with their mode, and a thing that is not a
// folder in their place is never taken for one. One row a state, crossed with every way in.
TEST_F(TempFileLibTest, OwnedFoldersAreMadeAgainWithTheirModeAtTheirNextUse) {
    // Each state damages the folder after it was made.
    struct TState {
        const char* What;
        std::function<void(const fs::path& folder)> Do;
        bool Usable; // a file can be made there afterwards
    };
    const TState states[] = {
        {"removed", [](const fs::path& f) { fs::remove_all(f); }, true},
        {"removed with its parent", [](const fs::path& f) { fs::remove_all(f.parent_path()); }, true},
        {"made again by someone with mode 0755",
         [](const fs::path& f) {
             fs::remove_all(f);
             fs::create_directories(f);
             // The 0755 mode stands for a looser folder that the next use must tighten back to
             // 0700.
             fs::permissions(f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
         },
         true},
        {"a file in its place",
         [](const fs::path& f) {
             fs::remove_all(f);
             std::ofstream(f) << "x";
         },
         false},
    };
    struct TWay {
        const char* What;
        std::function<bool(const fs::path& folder)> Use; // true: a file was made in the folder
    };
    const TWay ways[] = {
        {"the temporary files' folder",
         [](const fs::path& f) {
             // A failure to make the file counts as not usable, just like a file made elsewhere.
             TTarvikTempFileLib lib;
             lib.SetOwnedDefaultTempPath(f.string(), 0700);
             try {
                 return fs::path(lib.MakeTempFile()).parent_path() == f;
             } catch (const EOSError&) {
                 return false;
             }
         }},
        {"the partial files' journal",
         [](const fs::path& f) {
             TarvikLib::SetPartialFileJournal(f.string());
             bool noted = false;
             {
                 const TarvikLib::TPartialFileNote note(f.string() + "/../.x.part-1");
                 std::error_code ec;
                 // While the note exists, the journal folder must exist and hold an entry.
                 noted = fs::is_directory(f, ec) && !fs::is_empty(f, ec);
             }
             // The journal is cleared so the next row starts without one.
             TarvikLib::SetPartialFileJournal("");
             return noted;
         }},
        {"the helper itself", [](const fs::path& f) { return EnsureOwnedFolder(f.string(), 0700).empty(); }},
    };
    for (const TWay& way : ways)
        for (const TState& state : states) {
            SCOPED_TRACE(std::string(way.What) + ", " + state.What);
            const fs::path folder = fs::path(FDir) / "home" / "temp";
            // Every pair starts from a fresh home/temp made with mode 0700.
            fs::remove_all(fs::path(FDir) / "home");
            ASSERT_TRUE(EnsureOwnedFolder(folder.string(), 0700).empty());
            state.Do(folder);
            EXPECT_EQ(way.Use(folder), state.Usable);
            if (state.Usable) {
                ASSERT_TRUE(fs::is_directory(folder));
                // A usable folder ends up with exactly owner_all, whatever mode the state left on
                // it.
                EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
            } else {
                EXPECT_TRUE(fs::is_regular_file(folder)); // left as it was
            }
        }
    // A folder the operator chose keeps the mode it has; only one made here gets the mode.
    const fs::path chosen = fs::path(FDir) / "logs";
    fs::create_directories(chosen);
    fs::permissions(chosen, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // WhenMade leaves an existing folder's mode as it is.
    EXPECT_TRUE(EnsureOwnedFolder(chosen.string(), 0700, TOwnedFolderMode::WhenMade).empty());
    EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::remove_all(chosen);
    // Once the folder is removed, the same call makes it again and gives it 0700.
    EXPECT_TRUE(EnsureOwnedFolder(chosen.string(), 0700, TOwnedFolderMode::WhenMade).empty());
    EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::all, fs::perms::owner_all);
}
