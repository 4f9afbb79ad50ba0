/*
 * Exercises the TarvikLib file, folder, stream, command-line and system helpers against the real
 * Linux filesystem and process table. Each test works inside TTempFolder directories and builds
 * what it needs with FIFOs, symlinks, hard links, exact modification times and spawned child
 * processes. It then checks both the returned values and what is left on disk. StatOf, SetMTime
 * and KillAndReap are small local helpers, and WaitUntil polls wherever a child process or a
 * blocked copy thread must first reach a state. The journal test sets a process-wide journal
 * folder and resets it before its second half.
 */
#include "FileTestSupport.h"
#include "foundation/TarvikLib.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace hv;
using namespace hv::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A failed stat is recorded as a test failure, but the zeroed struct is still returned so the
// caller's checks run and fail visibly.
struct stat StatOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
    return st;
}

// utimensat takes the access time and then the modification time; both get the same seconds and
// nanoseconds, and flag 0 follows a symlink to its target.
void SetMTime(const std::string& name, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// SIGKILL cannot be caught, and waitpid reaps the child so no zombie is left behind and a
// following IsFileInUse check sees it gone.
void KillAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

// ---- CopyFile

TEST(TarvikLibCopyFile, PartialFilesAreJournalledWhileWrittenAndRemovedAfterAKill) {
    TTempFolder dir;
    fs::create_directory(dir / "journal");
    fs::create_directory(dir / "out");
    // From here on, each running copy writes a note into this folder naming its temporary file.
    TarvikLib::SetPartialFileJournal(dir / "journal");
    // The source is a FIFO: the copy waits in the middle, as a copy does when the program is killed.
    ASSERT_EQ(::mkfifo((dir / "source").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer opens it. The copy thread therefore stalls
    // inside CopyFile until the open below, and again after the four bytes until the writer
    // closes.
    std::thread copy([&] { TarvikLib::CopyFile(dir / "source", dir / "out/result.hl7", false); });
    const int writer = ::open((dir / "source").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "MSH|", 4), 4);
    std::string noted;
    // Polls the journal until a note appears; the note's text is the full path of the temporary
    // file being written.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& e : fs::directory_iterator(dir / "journal"))
            noted = ReadFile(e.path().string());
        return !noted.empty();
    }));
    EXPECT_EQ(fs::path(noted).parent_path(), fs::path(dir / "out"));
    // The temporary file sits beside the target, hidden by a leading dot and named after the
    // target.
    EXPECT_EQ(fs::path(noted).filename().string().rfind(".result.hl7.", 0), 0u) << noted;
    EXPECT_TRUE(fs::exists(noted));
    ::close(writer);
    // Closing the writer ended the FIFO, so the copy reaches end of input and returns.
    copy.join();
    EXPECT_EQ(ReadFile(dir / "out/result.hl7"), "MSH|");
    EXPECT_TRUE(fs::is_empty(dir / "journal")); // a finished copy leaves no note
    // Clears the journal folder so that later copies write no notes.
    TarvikLib::SetPartialFileJournal("");

    // The next start: what the notes name is removed when it is a hidden regular file, nothing else.
    WriteFile(dir / "out/.result2.hl7.AbC123", "half");
    // Three notes name a hidden regular file, a visible regular file and a hidden symlink. Only
    // the first fits the rule and is deleted, hence the count of 1.
    WriteFile(dir / "journal/partial000001", dir / "out/.result2.hl7.AbC123");
    WriteFile(dir / "journal/partial000002", dir / "out/result.hl7");
    fs::create_symlink(dir / "out/result.hl7", dir / "out/.link");
    WriteFile(dir / "journal/partial000003", dir / "out/.link");
    EXPECT_EQ(TarvikLib::RemoveJournalledPartialFiles(dir / "journal"), 1);
    EXPECT_FALSE(fs::exists(dir / "out/.result2.hl7.AbC123"));
    EXPECT_TRUE(fs::exists(dir / "out/result.hl7"));
    EXPECT_TRUE(fs::is_symlink(dir / "out/.link"));
    // Every note is consumed, including those whose target was kept.
    EXPECT_TRUE(fs::is_empty(dir / "journal"));
}

TEST(TarvikLibCopyFile, CopyOntoItselfRaisesAndKeepsTheBytesWhateverThePath) {
    TTempFolder dir;
    const std::string file = dir / "data.bin";
    WriteFile(file, "precious bytes");
    fs::create_symlink(file, dir / "link.bin");
    fs::create_hard_link(file, dir / "hard.bin");
    fs::create_directory(dir / "sub");
    // The refusal must hold for the direct path, a symlink, a hard link sharing the inode, and a
    // path through "..", so comparing names alone would not pass.
    for (const std::string& target : {file, dir / "link.bin", dir / "hard.bin", dir / "sub/../data.bin"}) {
        EXPECT_THROW(TarvikLib::CopyFile(file, target, true), EOSError) << target;
        EXPECT_EQ(ReadFile(file), "precious bytes") << target;
    }
    // It also holds when the source is the link and the target is the file it names.
    EXPECT_THROW(TarvikLib::CopyFile(dir / "link.bin", file, false), EOSError);
    EXPECT_EQ(ReadFile(file), "precious bytes");
    // A leading dot marks CopyFile's temporary files, so none may remain after the refused copies.
    for (const auto& e : fs::directory_iterator(dir.Path())) // no temporary left behind
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST(TarvikLibCopyFile, ReplacesTheTargetKeepingRunBitAndExactDate) {
    TTempFolder dir;
    const std::string src = dir / "prog", dst = dir / "prog.new";
    WriteFile(src, "#!/bin/sh\nexit 7\n");
    ::chmod(src.c_str(), 0755);
    SetMTime(src, 1234567890, 123456789);
    // The existing target is longer and has mode 0600, so a leftover tail or a kept mode would
    // show in the checks below.
    WriteFile(dst, "an older and longer version of the file");
    ::chmod(dst.c_str(), 0600);

    // Captures log messages in memory for this one call, then detaches so later tests do not log
    // into it.
    auto log = std::make_shared<TMemoryLogDestination>();
    TCodeSiteDispatcher::Instance().SetDestinations({log});
    TarvikLib::CopyFile(src, dst, true);
    TCodeSiteDispatcher::Instance().SetDestinations({});
    EXPECT_TRUE(log->Contains("TarvikLib.CopyFile: Copying from " + src + " to " + dst));

    EXPECT_EQ(ReadFile(dst), ReadFile(src));
    const struct stat st = StatOf(dst);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // A third argument of true keeps the modification time down to the nanosecond.
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    // The copy runs.
    const std::string cmd = dst + " 2>/dev/null";
    // Exit status 7 shows that the copy is executable and its content intact; the shell's error
    // output is discarded.
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 7);

    // Without keeping the date the copy is new.
    TarvikLib::CopyFile(src, dir / "fresh", false);
    // With false, the modification time is that of the copy itself, later than the time set on the
    // source.
    EXPECT_GT(StatOf(dir / "fresh").st_mtim.tv_sec, 1234567890);

    // Set-id bits do not travel.
    ::chmod(src.c_str(), 04755);
    // 04755 adds set-user-ID, but the copy keeps only 0755.
    TarvikLib::CopyFile(src, dst, false);
    EXPECT_EQ(StatOf(dst).st_mode & 07777, 0755u);
}

TEST(TarvikLibCopyFile, WritesThroughATargetLinkAndReportsOsErrors) {
    TTempFolder dir;
    WriteFile(dir / "src", "new");
    WriteFile(dir / "real", "old");
    fs::create_symlink(dir / "real", dir / "alias");
    // A symlink target stays a link; the new bytes land in the file it names.
    TarvikLib::CopyFile(dir / "src", dir / "alias", false);
    EXPECT_TRUE(fs::is_symlink(dir / "alias"));
    EXPECT_EQ(ReadFile(dir / "real"), "new");

    // Errors carry the errno: a missing source raises EFOpenError with ENOENT.
    try {
        TarvikLib::CopyFile(dir / "missing", dir / "x", false);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    // A missing target folder fails while creating the target, giving EFCreateError with ENOENT.
    try {
        TarvikLib::CopyFile(dir / "src", dir / "no/such/dir/x", false);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    fs::create_directory(dir / "folder");
    // A folder given as the target fails on creation, and a folder given as the source fails on
    // opening.
    EXPECT_THROW(TarvikLib::CopyFile(dir / "src", dir / "folder", false), EFCreateError);
    EXPECT_THROW(TarvikLib::CopyFile(dir / "folder", dir / "y", false), EFOpenError);
}

TEST(TarvikLibCopyFile, CopyFilesCopiesTheMatchingFilesWithTheirDates) {
    TTempFolder src, dst;
    WriteFile(src / "a.dll", "A");
    WriteFile(src / "B.DLL", "B");
    WriteFile(src / "c.exe", "C");
    fs::create_directory(src / "sub.dll");
    SetMTime(src / "a.dll", 1000000000, 0);
    // The mask ignores case, so B.DLL is taken; the folder sub.dll is not a file and is skipped,
    // and c.exe does not match.
    TarvikLib::CopyFiles("*.dll", src.Path(), dst.Path());
    std::vector<std::string> copied;
    TarvikLib::FilesInDirectory(copied, dst.Path(), "*");
    // Names come back sorted by byte value, uppercase before lowercase.
    EXPECT_EQ(copied, (std::vector<std::string>{"B.DLL", "a.dll"}));
    // CopyFiles keeps modification times.
    EXPECT_EQ(StatOf(dst / "a.dll").st_mtim.tv_sec, 1000000000);
    // A mask with no match copies nothing and must not throw.
    TarvikLib::CopyFiles("*.none", src.Path(), dst.Path()); // nothing to copy
}

// ---- Folders and masks

TEST(TarvikLibFolders, MasksFollowWindowsRulesIgnoringCase) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // These rows follow Windows mask rules. "*.*" also matches a name with no dot, "?" stands for
    // exactly one character, an empty mask matches everything, and case is ignored beyond ASCII,
    // as with Ärger against ä*. The last row can never match because the name has no b.
    const Case cases[] = {
        {"report.txt", "*.txt", true},
        {"REPORT.TXT", "*.txt", true},
        {"report.txt", "*.*", true},
        {"README", "*.*", true},
        {"README", "*", true},
        {"README", "readme.*", true},
        {"a.tar.gz", "*.gz", true},
        {"a.tar.gz", "*.tar", false},
        {"ab.txt", "?.txt", false},
        {"Ärger.txt", "ä*", true},
        {"b.txt", "a*", false},
        {"x", "", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TarvikLib::MatchesFileMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(TarvikLibFolders, FilesInDirectoryListsFilesOnlyEachNameOnceComparedExactly) {
    TTempFolder dir, outside;
    WriteFile(dir / "notes.txt", "");
    WriteFile(dir / "Notes.TXT", "");
    WriteFile(dir / "data", "");
    fs::create_directory(dir / "sub.txt");
    fs::create_directory_symlink(outside.Path(), dir / "linkdir.txt");
    fs::create_symlink(dir / "data", dir / "linkfile.txt");

    // The list is cleared first, so "stale" must be gone from the result.
    std::vector<std::string> list = {"stale"};
    // An empty mask lists every file, sorted by byte value. Folders and a link to a folder are
    // left out, while a link to a file is kept.
    TarvikLib::FilesInDirectory(list, dir.Path(), "");
    EXPECT_EQ(list, (std::vector<std::string>{"Notes.TXT", "data", "linkfile.txt", "notes.txt"}));
    // With several masks, names come grouped by the first mask they match and appear only once, so
    // data follows the *.txt names; a trailing slash on the folder is accepted.
    TarvikLib::FilesInDirectory(list, dir.Path() + "/", std::vector<std::string>{"*.txt", "*.*"});
    EXPECT_EQ(list, (std::vector<std::string>{"Notes.TXT", "linkfile.txt", "notes.txt", "data"}));
    // A missing folder gives an empty list, not an exception.
    TarvikLib::FilesInDirectory(list, dir / "missing", "*");
    EXPECT_TRUE(list.empty());
}

TEST(TarvikLibFolders, DeleteDirRemovesTheTreeButNeverFollowsALinkOut) {
    TTempFolder dir, outside;
    WriteFile(outside / "keep.txt", "keep");
    fs::create_directories(dir / "tree/a/b");
    WriteFile(dir / "tree/a/b/f.txt", "x");
    WriteFile(dir / "tree/top.txt", "x");
    fs::create_directory_symlink(outside.Path(), dir / "tree/a/out");
    fs::create_symlink(outside / "keep.txt", dir / "tree/a/keep.txt");

    // The trailing slash is accepted. Links inside the tree are removed as links, so the outside
    // folder and its file survive.
    EXPECT_TRUE(TarvikLib::DeleteDir(dir / "tree/"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");

    // A link given as the folder: the link goes, the folder it names stays.
    fs::create_directory_symlink(outside.Path(), dir / "alias");
    // The link itself is removed; the folder it names stays.
    EXPECT_TRUE(TarvikLib::DeleteDir(dir / "alias"));
    EXPECT_FALSE(fs::is_symlink(dir / "alias"));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    // A missing path or a plain file returns false, and the file is left in place.
    EXPECT_FALSE(TarvikLib::DeleteDir(dir / "missing"));
    WriteFile(dir / "file", "");
    EXPECT_FALSE(TarvikLib::DeleteDir(dir / "file"));
    EXPECT_TRUE(fs::exists(dir / "file"));
}

TEST(TarvikLibFolders, DeleteDirRefusesBlankNamesAndTheRoot) {
    // Whitespace-only names count as blank and raise with this exact message.
    for (const std::string name : {"", "  ", "\t"}) {
        try {
            TarvikLib::DeleteDir(name);
            FAIL() << "blank accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "DirName cannot be blank");
        }
    }
    // Any name that resolves to the root, including through "..", is refused with an exception.
    for (const std::string name : {"/", "//", "/..", "/tmp/.."})
        EXPECT_THROW(TarvikLib::DeleteDir(name), Exception) << name;
}

TEST(TarvikLibFolders, DeleteFilesAndDeleteFileIfExistNeverTouchFolders) {
    TTempFolder dir, outside;
    WriteFile(outside / "keep.txt", "keep");
    WriteFile(dir / "a", "");
    WriteFile(dir / "b", "");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(outside.Path(), dir / "linkdir");
    // One list mixes files, a missing name, a folder and a link to a folder. The files go, the
    // missing name does not stop the rest, the folder stays, and the link is removed without
    // touching its target.
    TarvikLib::DeleteFiles({dir / "a", dir / "missing", dir / "folder", dir / "linkdir", dir / "b"});
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::exists(dir / "b"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_FALSE(fs::is_symlink(dir / "linkdir"));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    fs::create_directory_symlink(outside.Path(), dir / "linkdir2");
    WriteFile(dir / "c", "");
    // DeleteFileIfExist returns true only when it removed something. Empty, missing, folder and
    // link-to-folder all give false, and unlike DeleteFiles it keeps the link.
    EXPECT_FALSE(TarvikLib::DeleteFileIfExist(""));
    EXPECT_FALSE(TarvikLib::DeleteFileIfExist(dir / "missing"));
    EXPECT_FALSE(TarvikLib::DeleteFileIfExist(dir / "folder"));
    EXPECT_FALSE(TarvikLib::DeleteFileIfExist(dir / "linkdir2"));
    EXPECT_TRUE(fs::is_symlink(dir / "linkdir2"));
    EXPECT_TRUE(TarvikLib::DeleteFileIfExist(dir / "c"));
    EXPECT_FALSE(fs::exists(dir / "c"));
}

TEST(TarvikLibFolders, FileSizeAndFileDateTime) {
    TTempFolder dir;
    WriteFile(dir / "empty.bin", "");
    WriteFile(dir / "five.dat", "12345");
    // -1 means there is no such file. A wildcard name is matched without regard to case, so *.DAT
    // finds five.dat.
    EXPECT_EQ(TarvikLib::FileSize(dir / "missing"), -1);
    EXPECT_EQ(TarvikLib::FileSize(dir / "empty.bin"), 0);
    EXPECT_EQ(TarvikLib::FileSize(dir / "*.DAT"), 5);
    EXPECT_EQ(TarvikLib::FileSize(dir / "*.none"), -1);

    struct tm local {};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 1;
    local.tm_mday = 29;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    // -1 lets mktime decide whether daylight saving applies on that date.
    local.tm_isdst = -1;
    SetMTime(dir / "five.dat", ::mktime(&local), 250000000);
    fs::create_symlink(dir / "five.dat", dir / "link");
    // The 250000000 ns become 250 ms in the expected value.
    const TDateTime expected = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
    // With true, the link is followed to five.dat's time; the tolerance of 1e-9 day is about 86
    // microseconds.
    EXPECT_NEAR(TarvikLib::FileDateTime(dir / "link", true), expected, 1e-9);
    // With false, the link's own recent time is returned, so the two results differ.
    EXPECT_NE(TarvikLib::FileDateTime(dir / "link", false), TarvikLib::FileDateTime(dir / "link", true));
    EXPECT_THROW(TarvikLib::FileDateTime(dir / "missing", true), EOSError);
}

TEST(TarvikLibFolders, IsFileInUseSeesOpenAndRunningFilesOfAnyProcess) {
    TTempFolder dir;
    const std::string file = dir / "data.txt";
    WriteFile(file, "x");
    EXPECT_FALSE(TarvikLib::IsFileInUse(dir / "missing"));
    EXPECT_FALSE(TarvikLib::IsFileInUse(file));
    {
        // Even a handle held by this process makes the file count as in use.
        std::ifstream reader(file); // our own handle counts, as on Windows
        EXPECT_TRUE(TarvikLib::IsFileInUse(file));
    }
    EXPECT_FALSE(TarvikLib::IsFileInUse(file));

    // Another process holding it open for reading only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input is opened read-only on the file before it runs sleep, so it holds
    // the file without writing to it.
    posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
    const pid_t reader = SpawnChild({"/bin/sleep", "60"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The check is polled because posix_spawn can return before the child has opened the file.
    EXPECT_TRUE(WaitUntil([&] { return TarvikLib::IsFileInUse(file); }));
    KillAndReap(reader);
    EXPECT_FALSE(TarvikLib::IsFileInUse(file));

    // A running program is in use (what the updater waits for).
    const std::string prog = dir / "prog";
    // A copy of sleep inside the temp folder, so the running program is a file the test owns.
    fs::copy_file("/bin/sleep", prog);
    const pid_t running = SpawnChild({prog, "60"});
    EXPECT_TRUE(WaitUntil([&] { return TarvikLib::IsFileInUse(prog); }));
    KillAndReap(running);
    EXPECT_FALSE(TarvikLib::IsFileInUse(prog));

    // A supervisor of the local service registry maps its starter's program but never uses it: it
    // does not count, whatever it holds.
    const std::string supervisor = dir / "hv-supervisor";
    fs::copy_file("/bin/sleep", supervisor);
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
    const pid_t holder = SpawnChild({supervisor, "60"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Waits until the kernel reports the process name as hv-supervisor, meaning the child has
    // started the copied program; only then do the two checks below mean anything.
    EXPECT_TRUE(WaitUntil(
        [&] { return ReadFile("/proc/" + std::to_string(holder) + "/comm") == "hv-supervisor\n"; }));
    // The supervisor holds the file on its standard input and runs its own program, yet neither
    // counts as in use.
    EXPECT_FALSE(TarvikLib::IsFileInUse(file));
    EXPECT_FALSE(TarvikLib::IsFileInUse(supervisor));
    KillAndReap(holder);
}

// ---- Text and streams

TEST(TarvikLibStreams, TextFilesAreWindows1252) {
    // SaveStringToFile takes UTF-8 and writes Windows-1252, where ü, ß and € each become a single
    // byte. The snowman has no code there and becomes "?". LoadFromFileToString converts back to
    // UTF-8.
    TTempFolder dir;
    // An empty string still creates an empty file.
    TarvikLib::SaveStringToFile("", dir / "empty.txt");
    EXPECT_TRUE(fs::exists(dir / "empty.txt"));
    EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);
    TarvikLib::SaveStringToFile("abc", dir / "abc.txt");
    EXPECT_EQ(ReadFile(dir / "abc.txt"), "abc");
    TarvikLib::SaveStringToFile("Grüße €5 \xE2\x98\x83\r\n",
                                dir / "cp.txt"); // the snowman is not in the code page
    EXPECT_EQ(ReadFile(dir / "cp.txt"), "Gr\xFC\xDF"
                                        "e \x80"
                                        "5 ?\r\n");
    EXPECT_EQ(TarvikLib::LoadFromFileToString(dir / "cp.txt"), "Grüße €5 ?\r\n");
    // A second save replaces the content entirely.
    TarvikLib::SaveStringToFile("x", dir / "abc.txt"); // replaces
    EXPECT_EQ(ReadFile(dir / "abc.txt"), "x");
    EXPECT_THROW(TarvikLib::LoadFromFileToString(dir / "missing"), EFOpenError);

    // These five bytes must come back unchanged after loading to UTF-8 and converting back.
    TMemoryStream s("\x81\x8D\x8F\x90\x9D");
    EXPECT_EQ(Utf8ToCp1252(TarvikLib::LoadFromStreamToString(s)), "\x81\x8D\x8F\x90\x9D");
}

TEST(TarvikLibStreams, ByteAndUtf16Conversions) {
    TMemoryStream s;
    // UTF-16 units are written low byte first, two bytes each, so three characters take 6 bytes
    // and € (0x20AC) becomes AC 20.
    TarvikLib::StringToStream(u"a\u00FC\u20AC", s);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Bytes(), std::string("a\0\xFC\0\xAC\x20", 6));
    EXPECT_EQ(TarvikLib::StreamToStringW(s), u"a\u00FC\u20AC");
    // A trailing odd byte cannot form a unit and is dropped, so the length stays 3.
    s.WriteBuffer("z"); // an odd byte is not a character
    EXPECT_EQ(TarvikLib::StreamToStringW(s).size(), 3u);

    TMemoryStream b;
    // The A variants move raw bytes, keeping NUL and 0xFF.
    TarvikLib::StringToStreamA(std::string("\0\xFF", 2), b);
    EXPECT_EQ(TarvikLib::StreamToStringA(b), std::string("\0\xFF", 2));
    EXPECT_EQ(TarvikLib::StreamToString(b), std::string("\0\xFF", 2));

    TMemoryStream big(std::string(10000, 'q')), same(std::string(10000, 'q'));
    std::string other(10000, 'q');
    other[9000] = 'r';
    TMemoryStream differs(other), shorter(std::string(9999, 'q'));
    // Equal streams are read to the end, leaving position 10000.
    EXPECT_TRUE(TarvikLib::AreStreamsEqual(big, same));
    EXPECT_EQ(big.Position(), 10000);
    // A difference near the end, at 9000, is still found, and the position is left at 10000.
    EXPECT_FALSE(TarvikLib::AreStreamsEqual(big, differs));
    EXPECT_EQ(differs.Position(), 10000);
    // A shorter stream is unequal even though its bytes match as far as they go.
    EXPECT_FALSE(TarvikLib::AreStreamsEqual(big, shorter));
}

// ---- Command line and system

TEST(TarvikLibCommandLine, ParamPosAndParamVal) {
    // ParamPos gives a 1-based index, or -1 when the switch is absent. ParamVal gives the
    // parameter after the switch, or empty when the switch is absent or last.
    const std::vector<std::string> params = {"/servicename", "Svc1", "-Über", "x", "--quiet"};
    struct Case {
        const char* switchName;
        const char* chars;
        bool ignoreCase;
        int pos;
        const char* val;
    };
    // chars lists the accepted switch prefixes. "-" alone misses "/servicename", "-quiet" with "-"
    // matches "--quiet", and ignoreCase also folds Ü. With no prefixes, "servicename" still finds
    // "/servicename" while "ervicename" finds nothing.
    const Case cases[] = {
        {"servicename", "-/", false, 1, "Svc1"},
        {"SERVICENAME", "-/", true, 1, "Svc1"},
        {"SERVICENAME", "-/", false, -1, ""},
        {"servicename", "-", false, -1, ""},
        {"über", "-/", true, 3, "x"},
        {"-quiet", "-", false, 5, ""},
        {"ervicename", "", false, -1, ""},
        {"servicename", "", false, 1, "Svc1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TarvikLib::ParamPos(params, c.switchName, c.chars, c.ignoreCase), c.pos) << c.switchName;
        EXPECT_EQ(TarvikLib::ParamVal(params, c.switchName, c.chars, c.ignoreCase), c.val) << c.switchName;
    }
    // Each parameter is prefixed by a space. One containing a space is quoted, and an empty one
    // leaves just the space.
    EXPECT_EQ(TarvikLib::AppParamStr({"/install", "C:/My Folder", ""}), " /install \"C:/My Folder\" ");
    EXPECT_EQ(TarvikLib::AppParamStr({}), "");
    // This process's own parameters come from the kernel (the program itself not among them;
    // there may be none, when the test program runs without arguments).
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // /proc/self/cmdline holds NUL-separated arguments; the first one, the program, is dropped to
    // match ParamList.
    std::vector<std::string> own;
    for (std::string arg; std::getline(in, arg, '\0');)
        own.push_back(arg);
    ASSERT_FALSE(own.empty());
    own.erase(own.begin());
    EXPECT_EQ(TarvikLib::ParamList(), own);
}

TEST(TarvikLibSystem, ProgramFolderAndSystemFigures) {
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    // The program path is the target of /proc/self/exe, and AppDirectory is its folder with a
    // trailing slash.
    EXPECT_EQ(TarvikLib::GetModuleFileName(), exe);
    EXPECT_EQ(TarvikLib::AppDirectory(), fs::path(exe).parent_path().string() + "/");
    EXPECT_EQ(TarvikLib::TempDirectory().back(), '/');

    const auto mem = TarvikLib::MemoryStatus();
    EXPECT_GT(mem.Total, 0);
    EXPECT_LE(mem.Free, mem.Total);
    EXPECT_GT(TarvikLib::SystemUpTime(), 0.0);
    // Only the host part is returned, without a domain.
    EXPECT_EQ(TarvikLib::ComputerName().find('.'), std::string::npos);

    void* libc = nullptr;
    // With true, a failure throws; the handle comes back through the reference.
    ASSERT_TRUE(TarvikLib::LoadDLL(libc, "libc.so.6", true));
    EXPECT_NE(TarvikLib::GetProcAddr(libc, "getpid", true), nullptr);
    // A missing symbol gives null with false and throws with true.
    EXPECT_EQ(TarvikLib::GetProcAddr(libc, "no_such_function_hv", false), nullptr);
    EXPECT_THROW(TarvikLib::GetProcAddr(libc, "no_such_function_hv", true), Exception);
    ::dlclose(libc);
    void* none = nullptr;
    // A library that cannot be found returns false quietly, or throws with this message when asked
    // to.
    EXPECT_FALSE(TarvikLib::LoadDLL(none, "libhv-none.so", false));
    try {
        TarvikLib::LoadDLL(none, "libhv-none.so", true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Could not load libhv-none.so");
    }
}

TEST(TarvikLibSystem, RaiseLastOSErrorCarriesCodeAndText) {
    try {
        TarvikLib::RaiseLastOSError("Opening the spool", ENOENT);
        FAIL();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
        // The message joins the caller's text, the error number and the system's text for it with
        // CRLF line breaks.
        EXPECT_EQ(e.Message(),
                  "Opening the spool\r\nGetLastError returned: 2\r\nFormatMessage returned: No such file or "
                  "directory");
    }
}
