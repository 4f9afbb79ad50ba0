// The practice-server program: configuration folder, ports file, what it prints, and the control port.
#include "PracticeConfigFolder.h"
#include "PracticeServerFixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace hv;
using namespace hv::practicetest;
namespace fs = std::filesystem;

namespace {

// The program with its standard input and output redirected; stopped by its process id.
class TProgram {
public:
    // Spawns the built practice-server binary with the configuration folder, a ports file in the
    // work folder and --control-port 0, reading from /dev/null and writing both output streams
    // into out.txt. A failed spawn leaves FPid at -1, which Pid shows and Stop treats as nothing
    // to stop. Tests call Port, which waits up to 20 s for the ports file, send commands with
    // Control, and end with Stop, which sends SIGTERM, waits up to 10 s and then sends SIGKILL;
    // the destructor stops it too.
    TProgram(const fs::path& config, const fs::path& work)
        : FPortsFile(work / "ports"), FOutput(work / "out.txt") {
        std::string binary = std::string(HV_BINARY_DIR) + "/testing/practice-server/practice-server";
        std::vector<std::string> args = {
            binary, config.string(), "--ports-file", FPortsFile.string(), "--control-port", "0"};
        // argv points into args, which lives until posix_spawn returns; the list ends with the
        // null pointer the new program's argv needs.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, FOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions run in order, so fd 1 is already out.txt when 2 is duplicated from it, and
        // Output sees all the program prints.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // environ hands the test's own environment to the program.
        int rc = posix_spawn(&FPid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            FPid = -1;
    }
    ~TProgram() { Stop(); }

    // Waits for the ports file; the value of one of its lines.
    int Port(const std::string& name) {
        // Up to 400 waits of 50 ms, then the line is found by its "name=" prefix and stoi reads
        // the digits after it: a line http=40001 gives 40001, and a missing name gives -1.
        for (int i = 0; i < 400 && !fs::exists(FPortsFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string text = ReadFile(FPortsFile);
        size_t at = text.find(name + "=");
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + name.size() + 1));
    }

    // Returns the raw wait status, not the exit code; a normal exit with code 0 gives status 0,
    // and the status is kept so a later call returns it again.
    int Stop() {
        if (FPid <= 0)
            return FStatus;
        kill(FPid, SIGTERM);
        // 200 polls of 50 ms give SIGTERM about 10 s before SIGKILL.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(FPid, &FStatus, WNOHANG) == FPid) {
                FPid = -1;
                return FStatus;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(FPid, SIGKILL);
        waitpid(FPid, &FStatus, 0);
        FPid = -1;
        return FStatus;
    }
    std::string Output() const { return ReadFile(FOutput); }
    pid_t Pid() const { return FPid; }

private:
    fs::path FPortsFile;
    fs::path FOutput;
    pid_t FPid = -1;
    int FStatus = -1;
};

// One command over the control port: the answer up to its "OK" or "ERROR" line.
std::string Control(int port, const std::string& command) {
    // A plain loopback socket; a failed connect returns "(no connection)", which holds neither OK
    // nor ERROR, so checks on the answer fail.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "(no connection)";
    }
    // Each recv waits at most 10 s, so a silent server ends the loop with whatever was read.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string line = command + "\n";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    // Reads until the text holds "OK\n" or "ERROR", or recv fails or the peer closes.
    while (answer.find("OK\n") == std::string::npos && answer.find("ERROR") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        answer.append(buf, size_t(n));
    }
    close(fd);
    return answer;
}

} // namespace

// Runs the program with the arguments to its end; its exit code, standard output and standard error.
struct TRunResult {
    // Code stays -1 when the program could not be spawned, had to be killed, or ended by a signal.
    int Code = -1;
    std::string Out, Err;
};
// The same spawn as TProgram, but standard error gets its own file and the program is left to end
// by itself.
TRunResult RunProgram(std::vector<std::string> args, const fs::path& work) {
    const std::string binary = std::string(HV_BINARY_DIR) + "/testing/practice-server/practice-server";
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = work / "run-out.txt", err = work / "run-err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    TRunResult r;
    if (rc != 0)
        return r;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) { // 20 s: help and refusals end at once
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        r.Code = WEXITSTATUS(status);
    }
    r.Out = ReadFile(out);
    r.Err = ReadFile(err);
    return r;
}

// Help is asked for: usage on standard output, exit 0, whatever else the line holds; a wrong line
// gets the usage on standard error and exit 2, and an option is never taken for the folder.
TEST(PracticeServerProgram, HelpAndWrongCommandLines) {
    TempFolder work;
    struct TRow {
        std::vector<std::string> Args;
        int Code;
        bool UsageOnOut;
        std::string ErrHolds;
    };
    // The third row shows -h wins even after a folder and another option; the last shows an
    // unknown option after a valid-looking folder is still refused.
    const std::vector<TRow> rows = {
        {{"--help"}, 0, true, ""},
        {{"-h"}, 0, true, ""},
        {{"some-folder", "--quiet", "-h"}, 0, true, ""},
        {{}, 2, false, "usage: practice-server"},
        {{"--quiet"}, 2, false, "the config folder comes first, not --quiet"},
        {{"-x"}, 2, false, "the config folder comes first, not -x"},
        {{"folder", "--bogus"}, 2, false, "usage: practice-server"},
    };
    for (const auto& row : rows) {
        const TRunResult r = RunProgram(row.Args, work.Path);
        std::string line;
        for (const auto& a : row.Args)
            line += a + " ";
        EXPECT_EQ(r.Code, row.Code) << line;
        // The usage must start standard output, find returning 0, and standard error must then be
        // empty.
        EXPECT_EQ(r.Out.find("usage: practice-server") == 0, row.UsageOnOut) << line << r.Out;
        if (row.UsageOnOut)
            EXPECT_EQ(r.Err, "") << line;
        else
            EXPECT_NE(r.Err.find(row.ErrHolds), std::string::npos) << line << r.Err;
    }
    EXPECT_FALSE(fs::exists(work.Path / "-h")); // nothing was made of an option
}

TEST(PracticeServerProgram, ServesPrintsAndTakesCommands) {
    TempFolder folder;
    fs::path config = folder.Path / "config";
    WriteConfigFolder(config);
    // Its data folder is config/data, where calls.log is read at the end of the test.
    TProgram program(config, folder.Path);
    ASSERT_GT(program.Pid(), 0);
    // The tcp and control ports are needed for the rest of the test, so they stop it when missing;
    // the other two are only checked.
    int tcp = program.Port("tcp");
    int control = program.Port("control");
    ASSERT_GT(tcp, 0);
    ASSERT_GT(control, 0);
    EXPECT_GT(program.Port("http"), 0);
    EXPECT_GT(program.Port("supertcp"), 0);

    // No PracticeServerFixture runs here, so the contract is registered by hand and unregistered
    // after the block, once the proxies are gone.
    RegisterServerContract();
    {
        auto message = std::make_shared<TROBinMessage>();
        auto chan = std::make_shared<TTCPChannel>("127.0.0.1", static_cast<uint16_t>(tcp));
        TRORemoteService component(message, chan);
        TEDIClient c = PracticeServerFixture::Client("C1", "pa55-word");
        ASSERT_TRUE(component.Query<IEDIClientRegisterSvc>()->RegisterClient(&c));
        auto config2 = component.Query<IEDIClientSvc>()->GetConfiguration();
        // The configuration folder gives C1 one profile, LAB, and its own cloud host, unlike
        // MakeConfig.
        ASSERT_EQ(config2->ProfileList().Count(), 1);
        EXPECT_EQ(config2->ProfileList().ItemAt(0)->EDIProfileTokenVals, "Host=lab.test\r\nUser=me");
        EXPECT_EQ(config2->CloudSettings().Host, "cloud.test");

        // times=1 makes the fault fire once: the first StillAlive throws ETarvikPermissionDenied
        // and the second passes.
        EXPECT_NE(
            Control(control, "fault raise StillAlive ETarvikPermissionDenied \"Not now\" times=1").find("OK"),
            std::string::npos);
        EXPECT_THROW(component.Query<IEDIClientSvc>()->StillAlive(), ETarvikPermissionDenied);
        EXPECT_NO_THROW(component.Query<IEDIClientSvc>()->StillAlive());

        // A bare known event name is queued, a name under a named interface is queued even if
        // unknown, and a bare unknown name is an error.
        EXPECT_NE(Control(control, "event C1 FireAllProfilesNow").find("queued"), std::string::npos);
        EXPECT_NE(Control(control, "event C1 EDIClientEvt.NoSuchEvent").find("OK"), std::string::npos);
        EXPECT_NE(Control(control, "event C1 NoSuchEvent").find("ERROR Unknown event"), std::string::npos);
        EXPECT_NE(Control(control, "bogus").find("ERROR Unknown command"), std::string::npos);
        std::string status = Control(control, "status");
        EXPECT_NE(status.find("client C1 accepted, sessions 1"), std::string::npos) << status;
        // Two pending events, FireAllProfilesNow and EDIClientEvt.NoSuchEvent, since no receiver
        // polls for C1 in this test.
        EXPECT_NE(status.find("pending events 2"), std::string::npos) << status;
        EXPECT_NE(Control(control, "calls 1").find("EDIClientSvc.StillAlive"), std::string::npos);
        chan->Close();
    }
    UnregisterServerContract();

    // After SIGTERM the program must exit normally with code 0, which makes the wait status 0.
    EXPECT_EQ(program.Stop(), 0);
    std::string out = program.Output();
    EXPECT_NE(out.find("practice-server listening"), std::string::npos);
    EXPECT_NE(out.find("C1 EDIClientRegisterSvc.RegisterClient"), std::string::npos) << out;
    // The password parameter is printed as "(hidden)", and the password text appears neither in
    // the output nor in calls.log.
    EXPECT_NE(out.find("EDIClientPassword=(hidden)"), std::string::npos);
    EXPECT_NE(out.find("raised ETarvikPermissionDenied: Not now"), std::string::npos);
    EXPECT_NE(out.find("event queued for C1: EDIClientEvt.FireAllProfilesNow"), std::string::npos);
    EXPECT_EQ(out.find("pa55-word"), std::string::npos); // never a password in what it prints
    EXPECT_EQ(ReadFile(config / "data" / "calls.log").find("pa55-word"), std::string::npos);
}
