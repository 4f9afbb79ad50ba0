// The programs a user runs, as processes started from a folder of their own: asked for help they
// say what they are for and end, and a switch they do not know is refused, before they touch
// anything (no settings file, no update attempt, no service, no crash report).
#include "../foundation/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hv::test {
namespace {

namespace fs = std::filesystem;

struct TProgram {
    std::string Name;
    std::string Path;
    int RefusedCode; // exit code for a switch it does not know
};

std::vector<TProgram> Programs() {
    std::vector<TProgram> programs;
#ifdef HV_PROGRAM_HVEDICLIENT
    programs.push_back({"hvediclient", HV_PROGRAM_HVEDICLIENT, 2});
#endif
#ifdef HV_PROGRAM_HVEDICLIENTUPD
    programs.push_back({"hvediclientupd", HV_PROGRAM_HVEDICLIENTUPD, 2});
#endif
#ifdef HV_PROGRAM_HVEDICLIENTADMIN
    programs.push_back({"hvediclientadmin", HV_PROGRAM_HVEDICLIENTADMIN, 2});
#endif
#ifdef HV_PROGRAM_RUN_SCRIPT
    programs.push_back({"run_script", HV_PROGRAM_RUN_SCRIPT, 3});
#endif
    return programs;
}

struct TResult {
    int Code = -1; // exit code, 128 + signal when killed, -1 when it did not end in time
    std::string Out;
    std::string Err;
};

// The program linked into a fresh folder (its settings folder too) with the local service registry
// in another, both watched for anything the program leaves there.
class TProgramFolder {
public:
    explicit TProgramFolder(const TProgram& program) {
        std::string pattern = std::string(HV_BINARY_DIR) + "/apps-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FDir = pattern;
        FBinary = FDir / program.Name;
        std::error_code ec;
        fs::create_hard_link(program.Path, FBinary, ec); // the build folder's file system
        if (ec)
            fs::copy_file(program.Path, FBinary);
    }
    ~TProgramFolder() {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }
    TProgramFolder(const TProgramFolder&) = delete;
    TProgramFolder& operator=(const TProgramFolder&) = delete;

    // What the folders hold besides the program itself.
    std::set<std::string> Left() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(FDir))
            if (entry.path() != FBinary)
                names.insert(entry.path().lexically_relative(FDir).string());
        return names;
    }

    // Runs the program without a display, the outside environment's service and settings variables
    // replaced by the folders; killed when it has not ended within the bound.
    TResult Run(const std::vector<std::string>& params, const std::vector<std::string>& extraEnv = {},
                std::chrono::seconds bound = std::chrono::seconds(60)) const {
        std::vector<std::string> env;
        const std::set<std::string> dropped = {
            "DISPLAY",         "WAYLAND_DISPLAY",  "QT_QPA_PLATFORM",    "NOTIFY_SOCKET",
            "HV_SERVICE_NAME", "HVEDICLIENT_HOME", "HV_SERVICE_MANAGER", "HV_SERVICE_STATE_DIR"};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!dropped.count(entry.substr(0, entry.find('='))))
                env.push_back(entry);
        }
        env.push_back("HVEDICLIENT_HOME=" + FDir.string());
        env.push_back("HV_SERVICE_MANAGER=local");
        env.push_back("HV_SERVICE_STATE_DIR=" + (FDir / "services").string());
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());

        const TTempDir streams;
        const std::string outFile = streams.Path() + "/out", errFile = streams.Path() + "/err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args = {FBinary.string()};
        args.insert(args.end(), params.begin(), params.end());
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        TResult result;
        if (spawned != 0)
            return result;
        int status = 0;
        if (WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, bound))
            result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        result.Out = ReadText(outFile);
        result.Err = ReadText(errFile);
        return result;
    }

private:
    fs::path FDir;
    fs::path FBinary;
};

struct TCase {
    TProgram Program;
    std::string Param;
    bool AsksForHelp;
};

// In failure messages: the program and its parameter, not the case's bytes.
void PrintTo(const TCase& c, std::ostream* os) {
    *os << c.Program.Name << " " << c.Param;
}

std::vector<TCase> Cases() {
    std::vector<TCase> cases;
    for (const TProgram& program : Programs())
        for (const auto& [param, help] : std::vector<std::pair<std::string, bool>>{
                 {"--help", true}, {"-h", true}, {"--no-such-switch", false}})
            cases.push_back({program, param, help});
    return cases;
}

class ProgramCommandLine : public ::testing::TestWithParam<TCase> {};

TEST_P(ProgramCommandLine, IsAnsweredBeforeAnythingIsTouched) {
    const TCase& c = GetParam();
    TProgramFolder folder(c.Program);
    const TResult help = folder.Run({"--help"});
    const TResult result = c.AsksForHelp ? help : folder.Run({c.Param});
    EXPECT_EQ(folder.Left(), std::set<std::string>{}) << "what the program left in its folder";

    // The help text says what the program is and how to ask for it.
    ASSERT_EQ(help.Code, 0) << help.Err;
    EXPECT_EQ(help.Out.rfind(c.Program.Name + ": ", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("-h, --help"), std::string::npos) << help.Out;
    EXPECT_EQ(help.Err, "");
    if (c.AsksForHelp) {
        EXPECT_EQ(result.Out, help.Out);
        EXPECT_EQ(result.Err, "");
    } else {
        EXPECT_EQ(result.Code, c.Program.RefusedCode) << result.Err;
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err, c.Program.Name + ": unknown switch \"" + c.Param + "\"\n\n" + help.Out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramCommandLine, ::testing::ValuesIn(Cases()),
    [](const ::testing::TestParamInfo<TCase>& info) {
        const std::string& p = info.param.Param;
        return info.param.Program.Name + "_" + (p == "--help" ? "help" : p == "-h" ? "h" : "unknown_switch");
    });

// The switches the service programs take still reach them in every form: /standalone here ends in
// the updater's attempt with nothing staged, /servicename takes its value.
#ifdef HV_PROGRAM_HVEDICLIENTUPD
TEST(ProgramCommandLineSwitches, TheUpdatersOwnSwitchesAreTaken) {
    TProgramFolder folder({"hvediclientupd", HV_PROGRAM_HVEDICLIENTUPD, 2});
    for (const std::vector<std::string>& params : std::vector<std::vector<std::string>>{
             {"/standalone"}, {"-STANDALONE"}, {"\\Standalone", "/servicename", "B"}}) {
        const TResult result = folder.Run(params);
        EXPECT_EQ(result.Err.find("unknown switch"), std::string::npos) << params[0] << "\n" << result.Err;
        EXPECT_NE(result.Err.find("Halvane EDI Client Updater"), std::string::npos) << params[0] << "\n"
                                                                                    << result.Err;
        // Nothing staged to apply: said so, and nothing failed.
        EXPECT_EQ(result.Code, 0) << params[0] << "\n" << result.Err;
        EXPECT_NE(result.Err.find("Nothing to update"), std::string::npos) << result.Err;
    }
}
#endif

// The administrator without a display says so and ends with an error, not with a crash report.
#ifdef HV_PROGRAM_HVEDICLIENTADMIN
TEST(AdministratorWithoutDisplay, SaysItNeedsOneAndEnds) {
    TProgramFolder folder({"hvediclientadmin", HV_PROGRAM_HVEDICLIENTADMIN, 2});
    // an X display number that no server serves
    int unused = 4711;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused)))
        ++unused;
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"no display variable", {}},
        {"an X display nobody serves", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + std::to_string(unused)}},
    };
    for (const auto& [name, env] : cases) {
        SCOPED_TRACE(name);
        const TResult result = folder.Run({}, env);
        EXPECT_EQ(result.Code, 1) << result.Err;
        EXPECT_NE(result.Err.find("hvediclientadmin needs a display"), std::string::npos) << result.Err;
        EXPECT_EQ(result.Err.find("signal"), std::string::npos) << result.Err;
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(folder.Left(), std::set<std::string>{});
    }
}
#endif

} // namespace
} // namespace hv::test
