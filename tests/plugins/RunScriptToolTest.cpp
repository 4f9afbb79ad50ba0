// The run_script tool as later plug-in tests call it: a real process, its streams and exit code.
#include "../foundation/FileTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

namespace hv {
namespace {

#ifdef HV_RUN_SCRIPT

// ExitCode stays -1 when the child could not be spawned, could not be waited for, or did not exit
// normally.
struct TToolRun {
    int ExitCode = -1;
    std::string Out, Err;
};

// Writes the script (and tokens, when given, as the second argument), runs the tool with standard
// output and error sent to files, waits for it, and returns both files' text.
TToolRun RunTool(test::TTempFolder& dir, const std::string& script, const std::string* tokens) {
    test::WriteFile(dir / "script.pas", script);
    std::vector<std::string> args{HV_RUN_SCRIPT, dir / "script.pas"};
    if (tokens) {
        test::WriteFile(dir / "tokens.txt", *tokens);
        args.push_back(dir / "tokens.txt");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = dir / "out.txt", err = dir / "err.txt";
    // O_TRUNC empties the files each run, since a test calls RunTool several times on one folder.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = test::SpawnChild(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    TToolRun r;
    int status = 0;
    // Only a normal exit sets the code; a child ended by a signal keeps -1.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.ExitCode = WEXITSTATUS(status);
    r.Out = test::ReadFile(out);
    r.Err = test::ReadFile(err);
    return r;
}

TEST(RunScriptTool, StandardOutputHoldsOnlyTheScriptsMessages) {
    test::TTempFolder dir;
    // The tokens file mixes CR LF and LF line ends; both must be read, or {Level} would keep a
    // stray CR.
    const std::string tokens = "Name=world\r\nLevel=2\n";
    TToolRun r = RunTool(dir,
                         "var i: Integer;\n"
                         "begin\n"
                         "  LOG.Information('hello {Name}');\n"
                         "  for i := 1 to {Level} do LOG.Warning(IntToStr(i));\n"
                         "  LOG.Error(ReplaceStr('a-b', '-', '+'));\n"
                         "end.\n",
                         &tokens);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Information lines are printed bare, while Warning and Error lines carry a prefix.
    EXPECT_EQ(r.Out, "hello world\nWARNING: 1\nWARNING: 2\nERROR: a+b\n");
    EXPECT_EQ(r.Err, "");
}

TEST(RunScriptTool, CompileFailureAndRunFailure) {
    test::TTempFolder dir;
    TToolRun c = RunTool(dir, "begin\n  LOG.Information(ftHL7ORM);\nend.", nullptr);
    // A compile error exits with 1 and reports (line:column) on standard error only.
    EXPECT_EQ(c.ExitCode, 1);
    EXPECT_EQ(c.Out, "");
    EXPECT_EQ(c.Err, "[Error] (2:19): Unknown identifier 'ftHL7ORM'\n");

    TToolRun r = RunTool(dir,
                         "var z: Integer;\n"
                         "begin\n"
                         "  LOG.Information('before');\n"
                         "  z := 10 div z;\n"
                         "end.",
                         nullptr);
    // A run-time exception exits with 2; output written before it is kept.
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "before\n");
    // The exception report starts the error stream and uses CR LF line ends.
    EXPECT_EQ(r.Err.rfind("Exception Message:\r\n", 0), 0u) << r.Err;
    EXPECT_NE(r.Err.find(
                  "Position in script - line 4, column 3\r\nLine that caused exception:\r\n  z := 10 div z;"),
              std::string::npos)
        << r.Err;

    // A script file that does not exist exits with 3, distinct from both failures above.
    std::vector<std::string> none{HV_RUN_SCRIPT, dir / "no-such.pas"};
    pid_t pid = test::SpawnChild(none);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

#endif

} // namespace
} // namespace hv
