// An operator's mistakes against the real client and the practice-server simulator, one row each:
// settings cut short, empty or with a misspelt root; a profile ID listed twice; an interval of 0; a
// profile blocked in a call during a configuration change; the log removed, its folder removed or
// renamed while the client writes. Each row checks what an operator sees at the end: which
// profiles run, what the log and standard error say, and what became of the settings file; and
// prints that end state as one line of the drill table.
#include "ClientProcess.h"
#include "foundation/config/HalvaneEncryption.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so that posix_spawn can hand the test's own environment to the simulator and to
// logrotate.
extern char** environ;

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempDir;
using test::WaitUntil;
using test::WriteText;

// HV_BINARY_DIR is fixed at compile time. Start uses this path both as the program to spawn and as
// its argv[0].
const std::string ServerBinary = std::string(HV_BINARY_DIR) + "/testing/practice-server/practice-server";

// Counts matches that may overlap, because the search goes on one character after each hit. For
// example, "aa" in "aaaa" is found at 0, 1 and 2, giving 3. An empty `what` matches at every
// position, giving text.size() + 1.
size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

// The simulator as a child process, commands on its standard input.
class TServerProcess {
public:
    // Closes the write end first, so the simulator's standard input ends. Then it kills and reaps
    // the child, so no zombie is left. After Kill, FPid is -1 and only the close remains.
    ~TServerProcess() {
        if (FInput >= 0)
            ::close(FInput);
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    // The pipe is close-on-exec, so neither end leaks into the child. Only the duplicate on
    // descriptor 0 survives the exec. Standard output is truncated into outFile, and standard
    // error joins it. Returns false if the pipe or the spawn fails.
    bool Start(std::vector<std::string> args, const std::string& outFile) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A descriptor made by dup2 does not carry O_CLOEXEC. So the read end reaches the
        // simulator as its standard input while the original descriptors close at exec.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // This must follow the open of descriptor 1: the actions run in order, so stderr becomes a
        // copy of the file just opened.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // `args` is a copy, so adding the program path as argv[0] leaves the caller's vector
        // unchanged.
        args.insert(args.begin(), ServerBinary);
        std::vector<char*> argv;
        // std::string::data() gives a writable char* here. The strings in `args` must outlive the
        // posix_spawn call, since argv only points into them.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int r = ::posix_spawn(&FPid, ServerBinary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        FInput = in[1];
        return r == 0;
    }
    // Resetting FPid to -1 keeps the destructor from signalling and waiting a second time.
    void Kill() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
    }
    // Each command is one newline-terminated write. EXPECT rather than ASSERT lets the row go on
    // after a short write.
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(FInput, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

private:
    // -1 means no child has been spawned, or it was already killed and reaped.
    pid_t FPid = -1;
    int FInput = -1;
};

// One value per drill row. The TEST_P switch picks the scenario by this value.
enum class TMistake {
    SettingsCutShort,
    SettingsEmpty,
    SettingsWrongRoot,
    ProfileIDListedTwice,
    IntervalZero,
    BlockedProfileDuringConfigurationChange,
    LogRemoved,
    LogFolderRemoved,
    LogRenamed,
    LogRotatedByLogrotate,
    ServerGoneForAWhile
};

// Name is both the gtest parameter name and the first column of the printed table.
struct TRow {
    const char* Name;
    TMistake Mistake;
};

// The rows are instantiated in this order. Each Name must stay a valid gtest name: letters, digits
// and underscores only.
const TRow Rows[] = {
    {"SettingsCutShort", TMistake::SettingsCutShort},
    {"SettingsEmpty", TMistake::SettingsEmpty},
    {"SettingsWrongRoot", TMistake::SettingsWrongRoot},
    {"ProfileIDListedTwice", TMistake::ProfileIDListedTwice},
    {"IntervalZero", TMistake::IntervalZero},
    {"BlockedProfileDuringConfigurationChange", TMistake::BlockedProfileDuringConfigurationChange},
    {"LogRemoved", TMistake::LogRemoved},
    {"LogFolderRemoved", TMistake::LogFolderRemoved},
    {"LogRenamed", TMistake::LogRenamed},
    {"LogRotatedByLogrotate", TMistake::LogRotatedByLogrotate},
    {"ServerGoneForAWhile", TMistake::ServerGoneForAWhile},
};

class OperatorMistakesDrill : public ::testing::TestWithParam<TRow> {
protected:
    // GTEST_SKIP in SetUp skips the test body too, so rows only run with effective user ID 0.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "terminal mode needs administrator rights";
        fs::create_directories(Home);
    }

    // The simulator with the client OPS and its profiles (file name = profile ID).
    void StartServer(const std::string& profileList, const std::map<std::string, std::string>& profiles) {
        // The simulator's real HTTP port is not fixed here. It is read back from the ports file
        // after the start.
        const fs::path config = Root / "config";
        WriteText(config / "server.ini",
                  "[Server]\nHost=127.0.0.1\nHTTPPort=0\nTCPPort=-1\nSuperTCPPort=-1\n");
        // profileList is written as given, so a duplicate such as "ONE,ONE,TWO" reaches the
        // simulator unchanged.
        WriteText(config / "clients.ini",
                  "[OPS]\nPassword=drill-pw\nAccept=yes\nProfiles=" + profileList + "\nCloud=no\n");
        // Each profile's file name is its ID, so the IDs in profileList must match the map's keys.
        for (const auto& [id, ini] : profiles)
            WriteText(config / "profiles" / (id + ".ini"), ini);
        // A fatal failure inside this helper returns only from the helper, not from the test that
        // called it.
        ASSERT_TRUE(Server.Start(
            {config.string(), "--data", (Root / "data").string(), "--ports-file", (Root / "ports").string()},
            (Root / "server.out").string()));
        // An empty port means the simulator never reported one. Its combined output is attached to
        // the failure.
        HTTPPort = test::PracticeServerHTTPPort(Root / "ports");
        ASSERT_FALSE(HTTPPort.empty()) << ReadText((Root / "server.out").string());
    }
    // Uses whatever HTTPPort holds. Before StartServer that is "1", which settings-only rows never
    // connect to. The log path sits inside CDATA, so its characters need no escaping.
    std::string SettingsText() const {
        return test::OPSSettingsText(HTTPPort, "<Logging><FileLog>1</FileLog><FileLogFileName><![CDATA[" +
                                                   (Logs / "client.log").string() +
                                                   "]]></FileLogFileName></Logging>");
    }
    // Standard error goes to Err, which ErrText and StopClient read later.
    void StartClient() { ASSERT_TRUE(Client.Start({"-Standalone"}, Err)); }
    // The day's log file (the test does not run across midnight).
    fs::path LogFile() const {
        // Returns the first entry in Logs named client-*.log, or an empty path if the folder or a
        // match is missing. A renamed "client-….log.1" does not end in ".log", so it is never
        // picked.
        if (fs::exists(Logs))
            for (const auto& e : fs::directory_iterator(Logs)) {
                const std::string name = e.path().filename().string();
                // The size check keeps substr from throwing on short names. rfind(…, 0) == 0 is a
                // starts-with test.
                if (name.rfind("client-", 0) == 0 && name.size() > 4 &&
                    name.substr(name.size() - 4) == ".log")
                    return e.path();
            }
        return {};
    }
    // An empty result while no log exists lets WaitForLog keep polling instead of failing.
    std::string Log() const {
        const fs::path file = LogFile();
        return file.empty() ? std::string() : ReadText(file.string());
    }
    std::string ErrText() const { return ReadText(Err); }
    size_t LogCount(const std::string& what) const { return CountOf(Log(), what); }
    // Each poll re-reads the whole current file and counts matches, so `count` is a total, not new
    // lines.
    bool WaitForLog(const std::string& what, size_t count = 1,
                    std::chrono::milliseconds bound = std::chrono::seconds(30)) const {
        return WaitUntil([&] { return LogCount(what) >= count; }, bound);
    }
    // Skips trailing CR/LF and returns the text after the last newline. For example, "a\nb\r\n"
    // gives end 2, begin 1, result "b". Text made only of line ends gives "".
    static std::string LastLine(const std::string& text) {
        size_t end = text.find_last_not_of("\r\n");
        if (end == std::string::npos)
            return {};
        const size_t begin = text.rfind('\n', end);
        return text.substr(begin == std::string::npos ? 0 : begin + 1,
                           end - (begin == std::string::npos ? 0 : begin + 1) + 1);
    }
    // Lists the names in Home that start with "SETTINGS.XML.bad-". Rows expect this list to be
    // empty.
    std::vector<std::string> BadCopies() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(Home))
            if (e.path().filename().string().rfind("SETTINGS.XML.bad-", 0) == 0)
                found.push_back(e.path().filename().string());
        return found;
    }
    // One line of the drill table.
    void Report(const std::string& profiles, const std::string& logAndErr, const std::string& settings) {
        // Printed on standard output, so the table can be collected from the test run's output.
        std::cout << "| " << GetParam().Name << " | " << profiles << " | " << logAndErr << " | " << settings
                  << " |" << std::endl;
    }
    // A profile that logs a word of its own when it runs.
    static std::string Profile(const std::string& name, const std::string& word, int interval = 3600) {
        // The word is joined at run time. So the text "ran <word>" appears in the log only when
        // the script actually runs, not from its source text.
        return "[Profile]\nName=" + name + "\nInterval=" + std::to_string(interval) +
               "\nScript=begin LOG.Information('ran ' + '" + word + "'); end.\n";
    }
    // Stops the client; the log's last line says it stopped.
    void StopClient(const std::string& lastLine = "Client stopped") {
        // SIGTERM must bring exit code 0 within 40 s. Then both the log and standard error must
        // end with lastLine.
        Client.Signal(SIGTERM);
        EXPECT_EQ(Client.WaitExit(std::chrono::seconds(40)), 0) << ErrText();
        const std::string last = LastLine(Log());
        EXPECT_NE(last.find(lastLine), std::string::npos) << "last line: " << last;
        EXPECT_NE(LastLine(ErrText()).find(lastLine), std::string::npos) << LastLine(ErrText());
    }
    void RunSettingsMistake(const std::string& content, const std::string& expectedError);
    void RunLogMistake();
    void RunLogrotate();

    // Members are built in this order, so Temp exists before Root and the paths derived from it.
    // They are destroyed in reverse, so Client goes before Server and before Temp's folder.
    TTempDir Temp;
    fs::path Root = Temp.Path();
    fs::path Home = Root / "home";
    fs::path Logs = Root / "logs";
    std::string Settings = (Home / "SETTINGS.XML").string();
    std::string Err = (Root / "client.err").string();
    // Stays "1" for the rows that never call StartServer.
    std::string HTTPPort = "1";
    test::TClientEnvironment Environment{Home.string(), (Root / "state").string()};
    TServerProcess Server;
    test::TClientProcess Client;
};

// Any settings error must stop the client with exit code 1, before a log exists. The checks also
// confirm the file is untouched and no .bad- copy is made.
void OperatorMistakesDrill::RunSettingsMistake(const std::string& content, const std::string& expectedError) {
    WriteText(Settings, content);
    ::chmod(Settings.c_str(), 0600);
    StartClient();
    EXPECT_EQ(Client.WaitExit(), 1);
    const std::string err = ErrText();
    EXPECT_NE(err.find("The client does not start: its settings cannot be read: Settings file " + Settings),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(expectedError), std::string::npos) << err;
    EXPECT_EQ(ReadText(Settings), content) << "the file is left as it is";
    EXPECT_TRUE(BadCopies().empty());
    EXPECT_FALSE(fs::exists(Logs)) << "no log: the settings that name it are not known";
    Report("none: the client does not start (exit 1)", "stderr: " + LastLine(err),
           "left as it is, byte for byte; no .bad- copy, no new identity");
}

// Waits for the compile, so the day's log file exists before it is removed or renamed. `file` and
// `before` capture it at that moment.
void OperatorMistakesDrill::RunLogMistake() {
    StartServer("ONE", {{"ONE", Profile("Lab results", "one")}});
    WriteText(Settings, SettingsText());
    StartClient();
    ASSERT_TRUE(WaitForLog("Compiled successfully")) << ErrText();
    const fs::path file = LogFile();
    const std::string before = Log();
    // Only LogRemoved, LogFolderRemoved and LogRenamed call this helper, so the default branch is
    // the rename.
    switch (GetParam().Mistake) {
    case TMistake::LogRemoved:
        fs::remove(file);
        break;
    case TMistake::LogFolderRemoved:
        fs::remove_all(Logs);
        break;
    default:
        fs::rename(file, file.string() + ".1");
        break;
    }
    // noticed at the once-a-second flush
    ASSERT_TRUE(WaitForLog("was removed or renamed while in use; continued in a new file", 1,
                           std::chrono::seconds(10)))
        << ErrText();
    // The client has recreated its log under the same name. A rename leaves the old one as
    // "….log.1", which LogFile skips.
    EXPECT_EQ(LogFile(), file);
    Server.Send("event OPS FireAllProfilesNow");
    ASSERT_TRUE(WaitForLog("Finished firing profile")) << ErrText();
    // Log() reads only the current file, so this one count is the run fired after the mistake.
    EXPECT_EQ(LogCount("ran one"), 1u);
    if (GetParam().Mistake == TMistake::LogRenamed) {
        const std::string old = ReadText(file.string() + ".1");
        // rfind(before, 0) == 0 holds only if the old file begins with the snapshot taken before
        // the rename.
        EXPECT_EQ(old.rfind(before, 0), 0u) << "the renamed file keeps every line written before";
        EXPECT_EQ(old.find('\0'), std::string::npos);
    }
    StopClient();
    Report("all (Lab results ran when fired)",
           "log: a new file at the same path, first line \"Log file ... was removed or renamed while in use; "
           "continued in a new file\", then every later line; last line \"Client stopped\"",
           "kept");
}

// The rotation of docs/operations.md (no copytruncate: the client opens its path again), run by the
// system's logrotate again and again while a profile writes numbered lines: every line is found
// once, whole, in the rotated files or the current one, and no file holds a hole of zero bytes.
void OperatorMistakesDrill::RunLogrotate() {
    const std::string logrotate = "/usr/sbin/logrotate";
    ASSERT_EQ(::access(logrotate.c_str(), X_OK), 0) << "scripts/install-deps.sh installs logrotate";
    // The script sleeps 10 ms after every 20 lines: 4000 / 20 = 200 pauses, at least 2 s of
    // writing. This leaves time for several rotations during the run.
    constexpr int Lines = 4000;
    StartServer("WRITER",
                {{"WRITER", "[Profile]\nName=Writer\nInterval=3600\nScript=var i: Integer; begin "
                            "for i := 1 to " +
                                std::to_string(Lines) +
                                " do begin LOG.Information('numbered ' + IntToStr(i)); if i mod 20 = 0 "
                                "then Sleep(10); end; end.\n"}});
    WriteText(Settings, SettingsText());
    const std::string config = (Root / "logrotate.conf").string();
    // nocompress keeps the rotated files as plain text for ReadText. rotate 100 keeps up to 100 of
    // them, and missingok tolerates a pass with no file.
    WriteText(config, Logs.string() + "/client-*.log {\n    rotate 100\n    missingok\n    nocompress\n}\n");
    ::chmod(config.c_str(), 0644);
    StartClient();
    ASSERT_TRUE(WaitForLog("Compiled successfully")) << ErrText();
    Server.Send("event OPS FireAllProfilesNow");
    ASSERT_TRUE(WaitForLog("numbered 1")) << ErrText();
    int rotations = 0;
    // Reads every file in Logs, because the end-of-run line may already sit in a rotated one.
    const auto finished = [&] {
        std::string all;
        for (const auto& e : fs::directory_iterator(Logs))
            all += ReadText(e.path().string());
        return all.find("Finished firing profile") != std::string::npos;
    };
    // -f forces a rotation on each call. -s points logrotate at a state file in the temporary
    // folder. An ASSERT inside this lambda returns only from the lambda, hence the HasFatalFailure
    // check after each call.
    const auto rotate = [&] {
        pid_t pid = -1;
        std::vector<std::string> args = {logrotate, "-f", "-s", (Root / "logrotate.state").string(), config};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid, logrotate.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "logrotate failed";
        ++rotations;
    };
    // The bound of 200 rotations ends the loop even if the end-of-run line never appears.
    while (!finished() && rotations < 200) {
        rotate();
        if (HasFatalFailure())
            return;
        // the next rotation once the new file holds a hundred lines, or the run has ended
        WaitUntil([&] { return LogCount(" numbered ") >= 100 || finished(); }, std::chrono::seconds(10));
    }
    ASSERT_TRUE(finished()) << ErrText();
    // The client notices a rotation at its next once-a-second check, so its last lines may still go to
    // the file just renamed: "Client stopped" is checked in the files together, below.
    Client.Signal(SIGTERM);
    EXPECT_EQ(Client.WaitExit(std::chrono::seconds(40)), 0) << ErrText();
    // The client has stopped, so this moves its last file aside whole. The checks below then see
    // only finished files.
    rotate(); // once more after the stop: the last file is rotated whole
    std::string all;
    size_t files = 0;
    // Directory order is unspecified, so `all` follows no file order. The checks below count lines
    // and do not depend on order.
    for (const auto& e : fs::directory_iterator(Logs)) {
        const std::string text = ReadText(e.path().string());
        EXPECT_EQ(text.find('\0'), std::string::npos) << e.path() << " holds zero bytes";
        all += text;
        ++files;
    }
    // Indexed by line number 1..Lines; slot 0 is unused.
    std::vector<int> seen(Lines + 1, 0);
    size_t torn = 0;
    size_t begin = 0;
    while (begin < all.size()) {
        size_t end = all.find('\n', begin);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(begin, end - begin);
        begin = end + 1;
        // Lines that begin with four spaces continue the entry above and are neither checked nor
        // counted.
        if (line.rfind("    ", 0) == 0)
            continue; // the continuation of a line above
        // A line without this fixed shape at its start counts as torn, for example the second half
        // of a line split between two files.
        if (line.size() < 24 || line[4] != '-' || line[10] != ' ' || line[19] != '.') {
            ++torn;
            continue;
        }
        const size_t at = line.find(" numbered ");
        // The text after " numbered " (10 characters) must equal the decimal number exactly. For
        // example, "… numbered 37" gives n = 37 and substr "37", so seen[37] grows by one.
        // Trailing text makes the comparison fail.
        if (at != std::string::npos && line.find("Info ") != std::string::npos) {
            const int n = std::atoi(line.c_str() + at + 10);
            if (n >= 1 && n <= Lines && line.substr(at + 10) == std::to_string(n))
                ++seen[n];
        }
    }
    EXPECT_EQ(torn, 0u);
    // Counted over every file together, because the final line may land in a file renamed just
    // before the stop.
    EXPECT_EQ(CountOf(all, "Client stopped"), 1u);
    int missing = 0, twice = 0;
    for (int n = 1; n <= Lines; ++n) {
        missing += seen[n] == 0;
        twice += seen[n] > 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_GE(rotations, 3);
    Report("all (Writer wrote " + std::to_string(Lines) + " numbered lines)",
           std::to_string(rotations) + " rotations by logrotate while it wrote: " + std::to_string(files) +
               " files, " + std::to_string(Lines - missing) + " of " + std::to_string(Lines) +
               " lines once each, " + std::to_string(torn) + " torn, no zero bytes",
           "kept");
}

TEST_P(OperatorMistakesDrill, EndStateAnOperatorSees) {
    switch (GetParam().Mistake) {
    case TMistake::SettingsCutShort: {
        const std::string whole = SettingsText();
        // The full text must be longer than 420 characters, so cutting at 400 really drops its
        // end.
        ASSERT_GT(whole.size(), 420u);
        RunSettingsMistake(whole.substr(0, 400), "is not well-formed");
        break;
    }
    case TMistake::SettingsWrongRoot:
        RunSettingsMistake(
            "<EDIClientSetings><DataLists><Main><ID>OPS</ID></Main></DataLists></EDIClientSetings>",
            "has the document element <EDIClientSetings>, not <EDIClientSettings>");
        break;
    // An empty settings file is taken as a first run, not as an error.
    case TMistake::SettingsEmpty: {
        // A first run: defaults and a new identity, written at the stop.
        WriteText(Settings, "");
        StartClient();
        // The client is waited for on standard error only.
        ASSERT_TRUE(WaitUntil([&] { return ErrText().find("Running as service") != std::string::npos; },
                              std::chrono::seconds(20)))
            << ErrText();
        // Idle, the process's main thread sleeps until a signal, a server event or the log's flush
        // once a second (it used to look ten times a second).
        const auto switches = [&] {
            // The task whose ID equals the process ID is the main thread. 24 is the length of the
            // "voluntary_ctxt_switches:" prefix. -1 means the line was not found.
            std::ifstream status("/proc/" + std::to_string(Client.Pid()) + "/task/" +
                                 std::to_string(Client.Pid()) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    return std::atol(line.c_str() + 24);
            return -1L;
        };
        const long before = switches();
        const auto start = std::chrono::steady_clock::now();
        // The predicate becomes true only after 3 s, so this is a 3 s wait capped at 4 s.
        WaitUntil([&] { return std::chrono::steady_clock::now() - start >= std::chrono::seconds(3); },
                  std::chrono::seconds(4));
        const long wakes = switches() - before;
        EXPECT_GE(before, 0);
        EXPECT_LE(wakes, 12) << "wake-ups of the idle main thread in 3 s";
        Client.Signal(SIGTERM);
        EXPECT_EQ(Client.WaitExit(std::chrono::seconds(40)), 0) << ErrText();
        EXPECT_NE(LastLine(ErrText()).find("Client stopped"), std::string::npos) << LastLine(ErrText());
        const std::string written = ReadText(Settings);
        const size_t id = written.find("<ID><![CDATA[");
        ASSERT_NE(id, std::string::npos) << written;
        // 13 is the length of "<ID><![CDATA[". After 32 characters of identity, the CDATA must
        // close with "]]>".
        EXPECT_EQ(written.substr(id + 13 + 32, 3), "]]>") << "32 hexadecimal digits";
        EXPECT_TRUE(BadCopies().empty());
        Report("none configured (first run: defaults, no server reached)",
               "stderr: the log in terminal mode, last line \"Client stopped\"; the idle main thread woke " +
                   std::to_string(wakes) + " times in 3 s",
               "written at the stop with a new 32-digit identity");
        break;
    }
    case TMistake::ProfileIDListedTwice: {
        StartServer("ONE,ONE,TWO",
                    {{"ONE", Profile("Same name", "one")}, {"TWO", Profile("Same name", "two")}});
        WriteText(Settings, SettingsText());
        StartClient();
        // Two compiles: ONE once despite its second listing, and TWO.
        ASSERT_TRUE(WaitForLog("Compiled successfully", 2)) << ErrText();
        const std::string refusal = "Profile ID listed more than once in the configuration; only its first "
                                    "listing runs: Same name (ID ONE)";
        ASSERT_TRUE(WaitForLog(refusal)) << Log();
        Server.Send("event OPS FireAllProfilesNow");
        ASSERT_TRUE(WaitForLog("Finished firing profile", 2)) << Log();
        EXPECT_EQ(LogCount("Compiled successfully"), 2u);
        EXPECT_EQ(LogCount("ran one"), 1u) << "one runner for the ID";
        EXPECT_EQ(LogCount("ran two"), 1u) << "the namesake with its own ID is a profile of its own";
        // At least three lines per run carry the thread name. The ID in it tells apart two
        // profiles that share a name.
        EXPECT_GE(LogCount("(TProfileExtThread (Same name, ID ONE))"), 3u);
        EXPECT_GE(LogCount("(TProfileExtThread (Same name, ID TWO))"), 3u);
        StopClient();
        Report("ONE once, TWO (same name, other ID)",
               "log: error \"" + refusal +
                   "\"; each run's lines carry the thread \"TProfileExtThread (Same name, "
                   "ID ...)\"",
               "kept");
        break;
    }
    case TMistake::IntervalZero: {
        StartServer("ZERO", {{"ZERO", Profile("Poller", "zero", 0)}});
        WriteText(Settings, SettingsText());
        StartClient();
        ASSERT_TRUE(WaitForLog("ran zero")) << ErrText();
        // The warning must be written exactly once, at setup, not before every run.
        EXPECT_EQ(
            LogCount("Profile Poller (ID ZERO) has the interval 0 (back to back): it runs again 1000 ms "
                     "after each run ends"),
            1u);
        const size_t first = LogCount("ran zero");
        const auto start = std::chrono::steady_clock::now();
        // Three more runs after the first one seen.
        ASSERT_TRUE(WaitForLog("ran zero", first + 3, std::chrono::seconds(30)));
        const auto took = std::chrono::steady_clock::now() - start;
        // three runs took about three pauses, not a few milliseconds
        EXPECT_GE(took, std::chrono::milliseconds(2500));
        const size_t size = fs::file_size(LogFile());
        StopClient();
        Report(
            "Poller, back to back with a 1 s pause (3 runs in " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms)",
            "log: warning \"Profile Poller (ID ZERO) has the interval 0 (back to back): it runs again 1000 "
            "ms after each run ends\"; " +
                std::to_string(size) + " bytes of log in all",
            "kept");
        break;
    }
    case TMistake::BlockedProfileDuringConfigurationChange: {
        const fs::path fifo = Root / "fifo";
        // Nothing in the test ever writes to the fifo, so the script's read stays in that call.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        StartServer(
            "FIFO,OTHER",
            {{"FIFO", "[Profile]\nName=Fifo reader\nInterval=3600\nScript=begin LOG.Information('reading ' + "
                      "'the fifo'); LOG.Information(FILEIO.LoadStringFromFile('" +
                          fifo.string() + "')); end.\n"},
             {"OTHER", Profile("Other", "other")}});
        WriteText(Settings, SettingsText());
        StartClient();
        ASSERT_TRUE(WaitForLog("Compiled successfully", 2)) << ErrText();
        Server.Send("event OPS FireAllProfilesNow");
        ASSERT_TRUE(WaitForLog("reading the fifo")) << Log();
        ASSERT_TRUE(WaitForLog("ran other")) << Log();
        // The client rebuilds its runners. The Fifo reader's old run cannot end, so it waits out
        // the bounds described below.
        Server.Send("event OPS ConfigurationChanged");
        // the stop wait (10 s), the cancel, then the bound (15 s from the stop)
        const std::string leftBehind = "left behind, the client goes on without them: Fifo reader (ID FIFO)";
        ASSERT_TRUE(WaitForLog(leftBehind, 1, std::chrono::seconds(40))) << Log();
        // Two compiles at the start, plus two for the runners built after the change.
        ASSERT_TRUE(WaitForLog("Compiled successfully", 4, std::chrono::seconds(20))) << Log();
        // The simulator records each call in calls.log. Two more StillAlive calls show the
        // keep-alive loop runs after re-registration.
        const size_t keepAlives = CountOf(ReadText((Root / "data" / "calls.log").string()), "StillAlive");
        ASSERT_TRUE(WaitUntil(
            [&] {
                return CountOf(ReadText((Root / "data" / "calls.log").string()), "StillAlive") >
                       keepAlives + 1;
            },
            std::chrono::seconds(20)))
            << "keep-alives go on after the re-registration";
        Server.Send("event OPS FireAllProfilesNow");
        ASSERT_TRUE(WaitForLog("ran other", 2)) << Log();
        // The blocked run is still there at the stop, so the last line names it.
        StopClient("Client stopped (threads left blocked)");
        Report("Other (new runner, fired again); Fifo reader's old run left blocked, a new runner built",
               "log: error \"Profile scripts still blocked in a call after they were cancelled; " +
                   leftBehind +
                   "\"; keep-alives go on; at the stop \"Client stopped (threads left blocked)\"",
               "kept");
        break;
    }
    case TMistake::LogRemoved:
    case TMistake::LogFolderRemoved:
    case TMistake::LogRenamed:
        RunLogMistake();
        break;
    case TMistake::LogRotatedByLogrotate:
        RunLogrotate();
        break;
    case TMistake::ServerGoneForAWhile: {
        // Every main loop step fails alike while the server is away: counted, not written.
        StartServer("ONE", {{"ONE", Profile("Lab results", "one")}});
        WriteText(Settings, SettingsText());
        StartClient();
        ASSERT_TRUE(WaitForLog("Compiled successfully")) << ErrText();
        Server.Kill();
        // the first two failures of each loop are written (the main loop's step logs two exception
        // lines, the event receiver's poll one)
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::string log = Log();
                // Four exception lines are two failed main loop steps of two lines each. Two
                // "Event poll: " lines are two failed polls.
                return CountOf(log, "Exception (TMainThread)") >= 4 && CountOf(log, "Event poll: ") >= 2;
            },
            std::chrono::seconds(30)))
            << Log();
        const auto size = [&] { return fs::file_size(LogFile()); };
        // Measured after the first failures are written, so only the repeats fall in the window.
        const uintmax_t before = size();
        const auto start = std::chrono::steady_clock::now();
        // a window of five keep-alive steps, each failing as the one before
        WaitUntil([&] { return std::chrono::steady_clock::now() - start >= std::chrono::seconds(5); },
                  std::chrono::seconds(6));
        const uintmax_t grown = size() - before;
        // Repeated failures are counted, not written, so 5 s adds less than 1000 bytes.
        EXPECT_LT(grown, 1000u) << Log();
        StopClient();
        // The repeat summaries are written at the stop, once for each kind.
        EXPECT_EQ(LogCount("... the failed main loop step above repeated "), 1u) << Log();
        EXPECT_EQ(LogCount("... the failed event poll above repeated "), 1u) << Log();
        Report("none (the server is away)",
               "log: the failed step and the failed event poll written twice each, then " +
                   std::to_string(grown) +
                   " bytes in 5 s; at the stop \"... the failed main loop step above repeated N times, line "
                   "for line\" and the same for the event poll",
               "kept");
        break;
    }
    }
}

// Each row's test name is its Name field, so a failing row is named in gtest's output.
INSTANTIATE_TEST_SUITE_P(Rows, OperatorMistakesDrill, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<TRow>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
} // namespace hv
