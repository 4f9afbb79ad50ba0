// The FILEIO object as profile scripts see it, through the registered plug-ins, on a real folder.
#include "../foundation/FileTestSupport.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/LocalFileReplace.h"
#include "plugins/general/ScriptPlugIns.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace hv {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

void SetMTime(const fs::path& p, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

timespec MTime(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mtim;
}

// A folder with files, a hidden file, a sub-folder and two links:
//   a.txt "abc", B.TXT empty, .hidden "h", sub/inner.txt, tosub -> sub, dangling -> nowhere
class FileIO : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterScriptPlugIns();
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
        std::string tmpl = (fs::temp_directory_path() / "fileio-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        D = tmpl;
        WriteBytes(D / "a.txt", "abc");
        WriteBytes(D / "B.TXT", "");
        WriteBytes(D / ".hidden", "h");
        fs::create_directory(D / "sub");
        WriteBytes(D / "sub" / "inner.txt", "i");
        fs::create_directory_symlink(D / "sub", D / "tosub");
        fs::create_symlink(D / "nowhere", D / "dangling");
    }
    void TearDown() override {
        TCodeSiteDispatcher::Instance().SetDestinations({});
        std::error_code ec;
        fs::remove_all(D, ec);
    }

    // Runs the statements with L an empty string list and %D the folder; answers the global r, or
    // "error: " and the run-time error's message.
    std::string Run(const std::string& statements) {
        std::string body = statements;
        for (size_t at; (at = body.find("%D")) != std::string::npos;)
            body.replace(at, 2, D.string());
        const std::string src = "var L: TStringList; r: string;\n"
                                "function B(x: Boolean): string;\n"
                                "begin if x then Result := 'T' else Result := 'F'; end;\n"
                                "begin\n"
                                "  L := TStringList.Create;\n"
                                "  try\n" +
                                body +
                                "\n  finally\n"
                                "    L.Free;\n"
                                "  end;\n"
                                "end.";
        auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
        std::vector<std::string> msgs;
        if (!engine->CompileScript(src, &msgs, "", true))
            return "compile: " + (msgs.empty() ? std::string() : msgs[0]);
        if (!engine->ExecuteScript(false))
            return "error: " + engine->ExceptionInfo().ExceptionMessage;
        return engine->PSScript().Engine()->Global("r").AsUtf8();
    }

    bool Logged(const std::string& text) const {
        for (auto& e : FLog->Entries())
            if (e.Kind == TLogKind::Info && e.Text == text)
                return true;
        return false;
    }

    fs::path D;
    std::shared_ptr<TMemoryLogDestination> FLog;
};

TEST_F(FileIO, ScriptCases) {
    struct {
        const char* Statements;
        const char* Expected;
    } cases[] = {
        // every entry that is no folder, hidden ones and dangling links included; a link to a
        // folder counts as a folder
        {"FILEIO.FileList('', '%D', L); L.Sort; r := L.CommaText;", ".hidden,a.txt,B.TXT,dangling"},
        {"FILEIO.FileList('*', '%D/', L); L.Sort; r := L.CommaText;", ".hidden,a.txt,B.TXT,dangling"},
        {"FILEIO.FileList('*.txt', '%D', L); L.Sort; r := L.CommaText;", "a.txt,B.TXT"}, // case ignored
        {"FILEIO.FileList('?.txt', '%D', L); L.Sort; r := L.CommaText;", "a.txt,B.TXT"},
        // a second call appends
        {"FILEIO.FileList('*.txt', '%D', L); FILEIO.FileList('a*', '%D', L); L.Sort; r := L.CommaText;",
         "a.txt,a.txt,B.TXT"},
        {"L.Add('kept'); FILEIO.FileList('a*', '%D', L); r := L.CommaText;", "kept,a.txt"},
        {"FILEIO.FileList('', '%D/missing', L); r := IntToStr(L.Count);", "0"},
        {"FILEIO.FileList('*.none', '%D', L); r := IntToStr(L.Count);", "0"},
        // everything not hidden: ".", "..", folders, links and files alike
        {"FILEIO.DirectoryList('', '%D', L); L.Sort; r := L.CommaText;",
         ".,..,a.txt,B.TXT,dangling,sub,tosub"},
        {"FILEIO.DirectoryList('s*', '%D', L); r := L.CommaText;", "sub"},
        {"FILEIO.FileList('*', '%D', nil);", "error: Files not defined"},
        {"FILEIO.DirectoryList('*', '%D', nil);", "error: Files not defined"},

        {"r := IntToStr(FILEIO.FileSize('%D/a.txt'));", "3"},
        {"r := IntToStr(FILEIO.FileSize('%D/B.TXT'));", "0"},
        {"r := IntToStr(FILEIO.FileSize('%D/missing'));", "-1"},
        {"r := IntToStr(FILEIO.FileSize('%D/a.*'));", "3"},

        {"r := FILEIO.ExtractFileName('C:\\dir\\f.txt');", "f.txt"},
        {"r := FILEIO.ExtractFileName('C:f.txt');", "f.txt"},
        // "/" splits too: a server's "../x" must not lead out of the folder a script joins it to
        {"r := FILEIO.ExtractFileName('/tmp/dir/f.txt');", "f.txt"},
        {"r := FILEIO.ExtractFileName('../x');", "x"},
        {"r := FILEIO.ExtractFileName('..\\..\\x');", "x"},
        {"r := FILEIO.ExtractFileName('a\\b/c');", "c"},
        {"r := FILEIO.ExtractFileName('a/b\\c');", "c"},
        {"r := FILEIO.ExtractFileName('dir\\');", ""},
        {"r := FILEIO.ExtractFileName('dir/');", ""},

        {"r := B(FILEIO.FileExists('%D/a.txt')) + B(FILEIO.FileExists('%D/sub')) + "
         "B(FILEIO.FileExists('%D/missing')) + B(FILEIO.FileExists('%D/dangling')) + "
         "B(FILEIO.FileExists(''));",
         "TFFFF"},
        {"r := B(FILEIO.DirectoryExists('%D/sub')) + B(FILEIO.DirectoryExists('%D/tosub')) + "
         "B(FILEIO.DirectoryExists('%D/a.txt')) + B(FILEIO.DirectoryExists('%D/missing'));",
         "TTFF"},

        {"r := B(FILEIO.CreateDirectory('%D/new/deeper')) + B(FILEIO.DirectoryExists('%D/new/deeper'));",
         "TT"},
        {"r := B(FILEIO.CreateDirectory('%D/sub'));", "T"},
        {"r := B(FILEIO.CreateDirectory('%D/a.txt/x'));", "F"},
        {"r := B(FILEIO.CreateDirectory(''));", "F"},

        {"r := B(FILEIO.RemoveDirectory('%D/sub')) + B(FILEIO.RemoveDirectory('%D/missing'));", "FF"},
        {"FILEIO.CreateDirectory('%D/empty'); r := B(FILEIO.RemoveDirectory('%D/empty')) + "
         "B(FILEIO.DirectoryExists('%D/empty'));",
         "TF"},

        // a link goes, never its target; a folder and a missing file stay quiet
        {"FILEIO.DeleteFile('%D/a.txt'); FILEIO.DeleteFile('%D/tosub'); FILEIO.DeleteFile('%D/sub');"
         "FILEIO.DeleteFile('%D/missing'); FILEIO.DirectoryList('', '%D', L); L.Sort; r := L.CommaText;",
         ".,..,B.TXT,dangling,sub"},
        {"FILEIO.DeleteFile('%D/tosub'); r := B(FILEIO.FileExists('%D/sub/inner.txt'));", "T"},

        {"r := B(FILEIO.CopyFile('%D/a.txt', '%D/copy.txt')) + FILEIO.LoadStringFromFile('%D/copy.txt');",
         "Tabc"},
        {"r := FILEIO.LoadStringFromFile('%D/B.TXT');", ""},
        {"FILEIO.SaveStringToFile('', '%D/a.txt'); r := IntToStr(FILEIO.FileSize('%D/a.txt'));", "0"},
        // the script can catch what the file system raises
        {"try FILEIO.LoadStringFromFile('%D/missing'); r := 'read'; except r := 'raised'; end;", "raised"},
    };
    for (auto& c : cases) {
        TearDown();
        SetUp();
        EXPECT_EQ(Run(c.Statements), c.Expected) << c.Statements;
    }
}

// A listing takes the names that TarvikLib::MatchesFileMask matches, for masks of every kind ("*"
// and a plain tail, which a listing reads apart, and the others) crossed with names of every kind
// (cases, no extension, a tail inside the name, past ASCII, the Kelvin sign that folds to "k").
TEST_F(FileIO, FileListTakesTheNamesTheMaskMatches) {
    const std::string names[] = {"x.txt",      "X.TXT",  "a.tXt", "txt",        ".txt",
                                 "a.txt.bak",  "a.tx",   "b.kxt", "a.\u212Axt", "\u00C4rger.TXT",
                                 "\u00E4.txt", "readme", "k"};
    const std::string masks[] = {"*.txt",       "*.TXT",  "*txt",  "*t", "*.kxt", "*K",  "*.\u00C4",
                                 "*\u00E4.txt", "*.?xt",  "?.txt", "a*", "*",     "*.*", "",
                                 "readme.*",    "*.txt*", "*x*"};
    fs::create_directory(D / "m");
    for (const auto& n : names)
        WriteBytes(D / "m" / n, "");
    for (const auto& mask : masks) {
        std::vector<std::string> expected;
        for (const auto& n : names)
            if (TarvikLib::MatchesFileMask(n, mask.empty() ? "*" : mask))
                expected.push_back(n);
        std::vector<std::string> listed;
        std::istringstream text(Run("FILEIO.FileList('" + mask + "', '%D/m', L); r := L.Text;"));
        for (std::string line; std::getline(text, line);)
            listed.push_back(line.substr(0, line.find('\r')));
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected) << mask;
    }
}

TEST_F(FileIO, FailuresEndTheRun) {
    for (const char* statements : {
             "FILEIO.CopyFile('%D/missing', '%D/x');",
             "FILEIO.CopyFile('%D/a.txt', '%D/nofolder/x');",
             "FILEIO.LoadStringFromFile('%D/missing');",
             "FILEIO.LoadStringFromFile('%D/sub');",
             "FILEIO.SaveStringToFile('x', '%D/nofolder/x');",
             "FILEIO.SaveStringToFile('x', '%D/sub');",
         }) {
        const std::string r = Run(statements);
        EXPECT_EQ(r.rfind("error: ", 0), 0u) << statements << " -> " << r;
        EXPECT_GT(r.size(), 7u) << statements; // with the system's reason
    }
    EXPECT_FALSE(fs::exists(D / "x"));
}

TEST_F(FileIO, LogLines) {
    ASSERT_EQ(Run("FILEIO.DeleteFile('%D/a.txt'); FILEIO.CopyFile('%D/B.TXT', '%D/c.txt');"
                  "FILEIO.CreateDirectory('%D/n'); FILEIO.CreateDirectory('%D/a.txt/x'); "
                  "FILEIO.CreateDirectory('');"),
              "");
    const std::string d = D.string();
    EXPECT_TRUE(Logged("Deleting file " + d + "/a.txt"));
    EXPECT_TRUE(Logged("Copying file " + d + "/B.TXT to " + d + "/c.txt"));
    EXPECT_TRUE(Logged("Created directory: " + d + "/n"));
    // logged whatever the outcome
    EXPECT_TRUE(Logged("Created directory: " + d + "/a.txt/x"));
    bool emptyPath = false;
    for (auto& e : FLog->Entries())
        emptyPath |= e.Kind == TLogKind::Info && e.Text.rfind("Exception creating directory '': ", 0) == 0 &&
                     e.Text.size() > 33;
    EXPECT_TRUE(emptyPath);
}

TEST_F(FileIO, CopyOverwritesAndKeepsTheDate) {
    WriteBytes(D / "src.txt", "new content");
    WriteBytes(D / "dst.txt", "old and longer content");
    SetMTime(D / "src.txt", 1000000000);
    ASSERT_EQ(Run("r := B(FILEIO.CopyFile('%D/src.txt', '%D/dst.txt'));"), "T");
    EXPECT_EQ(ReadBytes(D / "dst.txt"), "new content");
    const timespec s = MTime(D / "src.txt"), t = MTime(D / "dst.txt");
    EXPECT_EQ(t.tv_sec, s.tv_sec);
    EXPECT_EQ(t.tv_nsec, s.tv_nsec);
}

TEST_F(FileIO, TextIsSingleByteWindows1252) {
    // every byte survives a load and a save
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    WriteBytes(D / "all.bin", all);
    EXPECT_EQ(Run("r := FILEIO.LoadStringFromFile('%D/all.bin'); FILEIO.SaveStringToFile(r, '%D/back.bin');"
                  "r := IntToStr(Length(r)) + ' ' + IntToStr(Ord(r[129])) + ' ' + IntToStr(Ord(r[130]));"),
              "256 8364 129"); // 0x80 is the euro sign; 0x81, undefined, stays U+0081
    EXPECT_EQ(ReadBytes(D / "back.bin"), all);
    // and at sizes around the codec's eight-byte blocks, every kind of byte at every place
    for (size_t size : {size_t(1), size_t(9), size_t(4097)}) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes += char(i % 3 ? 'a' + i % 26 : (i * 7) % 256);
        WriteBytes(D / "some.bin", bytes);
        ASSERT_EQ(Run("FILEIO.SaveStringToFile(FILEIO.LoadStringFromFile('%D/some.bin'), '%D/back.bin');"),
                  "");
        EXPECT_EQ(ReadBytes(D / "back.bin"), bytes) << size << " bytes";
    }

    // characters the code page lacks become "?"
    ASSERT_EQ(
        Run("FILEIO.SaveStringToFile('\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80!', '%D/out.txt');"),
        "");
    EXPECT_EQ(ReadBytes(D / "out.txt"), "\xE9\x80?" + std::string("?!"));
}

TEST_F(FileIO, SizeOfASparseFileAbove4GB) {
    const int64_t size = int64_t(5) << 30;
    ASSERT_EQ(::truncate((D / "B.TXT").c_str(), size), 0);
    EXPECT_EQ(Run("r := IntToStr(FILEIO.FileSize('%D/B.TXT'));"), std::to_string(size));
}

// Peak resident memory of the process since the last ResetPeakMemory (the kernel keeps it).
int64_t PeakMemory() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Every native that reads a whole file into script values, crossed with a file that fits the
// run's memory limit and one (sparse, so it costs no disk) far beyond it: what fits is read, what
// does not is refused with the run's memory error before it is read, so the process never holds it.
TEST_F(FileIO, WholeFileReadsAreChargedBeforeReading) {
    struct TNative {
        const char* Name;
        const char* Statements; // %F: the file; answer its length in characters or bytes
    } natives[] = {
        {"FileIOLoadStringFromFile", "r := IntToStr(Length(FILEIO.LoadStringFromFile('%F')));"},
        {"StringListLoadFromFile", "L.LoadFromFile('%F'); r := IntToStr(Length(L[0]));"},
        {"StringListLoadFromStream", "fs := TFileStream.Create('%F', fmOpenRead); L.LoadFromStream(fs); "
                                     "fs.Free; r := IntToStr(Length(L[0]));"},
        {"MemoryStreamLoadFromFile",
         "ms := TMemoryStream.Create; ms.LoadFromFile('%F'); r := IntToStr(ms.Size);"},
        {"StringStreamLoadFromFile",
         "ss := TStringStream.Create(''); ss.LoadFromFile('%F'); r := IntToStr(Length(ss.DataString));"},
        {"FileStreamRead", "fs := TFileStream.Create('%F', fmOpenRead); fs.Read(s, fs.Size); fs.Free; "
                           "r := IntToStr(Length(s));"},
    };
    constexpr int64_t limit = int64_t(16) << 20;
    const int64_t fits = int64_t(1) << 20, over = int64_t(128) << 20;
    WriteBytes(D / "fits.txt", std::string(size_t(fits), 'x'));
    ASSERT_EQ(::truncate((D / "B.TXT").c_str(), over), 0);
    const std::pair<const char*, fs::path> files[] = {{"fits", D / "fits.txt"}, {"over", D / "B.TXT"}};
    for (const auto& n : natives)
        for (const auto& [kind, file] : files) {
            SCOPED_TRACE(std::string(n.Name) + " x " + kind);
            std::string body = n.Statements;
            body.replace(body.find("%F"), 2, file.string());
            const std::string src =
                "var L: TStringList; fs: TFileStream; ms: TMemoryStream; ss: TStringStream; "
                "s, r: string;\nbegin\n  L := TStringList.Create;\n  try\n    " +
                body + "\n  except\n    r := 'caught';\n  end;\nend.";
            auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
            std::vector<std::string> msgs;
            ASSERT_TRUE(engine->CompileScript(src, &msgs, "", true)) << (msgs.empty() ? "" : msgs[0]);
            engine->PSScript().Engine()->Limits().MaxMemory = limit;
            ResetPeakMemory();
            const int64_t before = PeakMemory();
            const bool ran = engine->ExecuteScript(false);
            if (std::string(kind) == "fits") {
                ASSERT_TRUE(ran) << engine->ExceptionInfo().ExceptionMessage;
                EXPECT_EQ(engine->PSScript().Engine()->Global("r").AsUtf8(), std::to_string(fits));
            } else {
                // the script cannot catch it, and the file was never held in memory
                EXPECT_FALSE(ran);
                EXPECT_EQ(engine->ExceptionInfo().ExceptionMessage, "Script run exceeds its memory limit");
                EXPECT_LT(PeakMemory() - before, over / 2);
            }
        }
}

TEST_F(FileIO, MakeTempFileGivesNewEmptyFiles) {
    const std::string r =
        Run("r := FILEIO.MakeTempFile; r := r + '|' + FILEIO.MakeTempFile;"); // two calls, two files
    const size_t bar = r.find('|');
    ASSERT_NE(bar, std::string::npos) << r;
    const fs::path a = r.substr(0, bar), b = r.substr(bar + 1);
    EXPECT_NE(a, b);
    for (const fs::path& p : {a, b}) {
        EXPECT_EQ(p.parent_path().string() + "/", TempFileLibInstance().DefaultTempPath());
        ASSERT_TRUE(fs::is_regular_file(p)) << p;
        EXPECT_EQ(fs::file_size(p), 0u);
        fs::remove(p);
    }
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// A download's or a copy's hidden partial file is never listed; a killed writer's partial file is
// noted in the journal and removed at the next start; a finished one takes the umask.
TEST_F(FileIO, PartialDownloadsAreNeverListedAndAreRemovedAfterAKill) {
    WriteBytes(D / ".result.hl7.part-Ab12Z9", "half");
    WriteBytes(D / ".x.part-1", "not ours: too short a suffix");
    EXPECT_EQ(Run("FILEIO.FileList('*', '%D', L); L.Sort; r := L.CommaText;"),
              ".hidden,.x.part-1,a.txt,B.TXT,dangling");

    const fs::path journal = D / "journal";
    const fs::path in = D / "in";
    fs::create_directories(journal);
    fs::create_directories(in);
    const fs::path feed = D / "feed";
    ASSERT_EQ(::mkfifo(feed.c_str(), 0600), 0);
    TarvikLib::SetPartialFileJournal(journal.string());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // killed in the middle: no destructor runs
        auto* local = new TLocalFileReplace((in / "big.bin").string());
        local->Write("the first part");
        // a copy (or a save) into a folder that another profile forwards, still waiting for its end
        TarvikLib::CopyFile(feed.string(), (in / "copied.hl7").string(), false);
        ::_exit(0);
    }
    const int writer = ::open(feed.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "MSH|half", 8), 8);
    ASSERT_TRUE(test::WaitUntil([&] { return Names(in).size() == 2; }));
    EXPECT_EQ(Run("FILEIO.FileList('*', '%D/in', L); r := L.CommaText;"), "");
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(writer);
    ASSERT_EQ(Names(in).size(), 2u);
    EXPECT_EQ(Names(in)[0].rfind(".big.bin.part-", 0), 0u) << Names(in)[0];
    EXPECT_EQ(Names(in)[1].rfind(".copied.hl7.part-", 0), 0u) << Names(in)[1];
    EXPECT_EQ(TarvikLib::RemoveJournalledPartialFiles(journal.string()), 2);
    EXPECT_TRUE(Names(in).empty());
    EXPECT_TRUE(Names(journal).empty());

    const mode_t old = ::umask(027);
    {
        TLocalFileReplace local((in / "done.bin").string());
        local.Write("whole");
        EXPECT_EQ(Names(journal).size(), 1u); // noted while it is written
        local.Commit();
    }
    ::umask(old);
    TarvikLib::SetPartialFileJournal("");
    EXPECT_EQ(Names(in), std::vector<std::string>{"done.bin"});
    EXPECT_EQ(ModeOf(in / "done.bin"), 0640u);
    EXPECT_TRUE(Names(journal).empty());
}

// SaveStringToFile writes a new file beside the old one and renames it: a write that fails (here
// the file-size limit, as a full disk would) leaves the old content and no partial file; a new file
// takes the umask, a replaced one keeps its mode.
TEST_F(FileIO, SaveStringToFileReplacesInOneStep) {
    WriteBytes(D / "keep.txt", "old content");
    ::chmod((D / "keep.txt").c_str(), 0604);
    const std::string big(64 * 1024, 'x');
    WriteBytes(D / "big.txt", big);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string r =
        Run("FILEIO.SaveStringToFile(FILEIO.LoadStringFromFile('%D/big.txt'), '%D/keep.txt');");
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(r.rfind("error: ", 0), 0u) << r;
    EXPECT_EQ(ReadBytes(D / "keep.txt"), "old content");
    EXPECT_EQ(Names(D), (std::vector<std::string>{".hidden", "B.TXT", "a.txt", "big.txt", "dangling",
                                                  "keep.txt", "sub", "tosub"}));

    EXPECT_EQ(Run("FILEIO.SaveStringToFile('new content', '%D/keep.txt');"), "");
    EXPECT_EQ(ReadBytes(D / "keep.txt"), "new content");
    EXPECT_EQ(ModeOf(D / "keep.txt"), 0604u);
    const mode_t old = ::umask(022);
    EXPECT_EQ(Run("FILEIO.SaveStringToFile('made', '%D/made.txt');"), "");
    ::umask(old);
    EXPECT_EQ(ModeOf(D / "made.txt"), 0644u);
}

} // namespace
} // namespace hv
