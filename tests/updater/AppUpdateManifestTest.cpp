// The manifest as the updater reads it, and the log file's lines.
#include "UpdaterTestSupport.h"

#include "updater/AppUpdateManifest.h"
#include "updater/TarvikLogFile.h"

#include <gtest/gtest.h>

#include <ctime>

namespace hv {
namespace {

using V = std::vector<std::string>;

// Each case feeds one manifest body to ParseManifestText and checks all five lists it fills, so a
// value landing in the wrong list also fails.
TEST(AppUpdateManifest, SectionsAndValuesAsTheStateMachineReadsThem) {
    // The five vectors are the expected DeleteFiles, StopServices, KillProcesses, RestartProcesses
    // and RestartServices lists, in that order; WellFormed defaults to true.
    struct TCase {
        const char* Label;
        std::string Body;
        V Delete, Stop, Kill, RestartP, RestartS;
        bool WellFormed = true;
    };
    // Only the last case sets WellFormed to false, yet it still expects one and S, both read
    // before the mismatched closing tag.
    const std::vector<TCase> cases = {
        {"stop and restart in document order",
         "<StopServices><ServiceName>A</ServiceName><ServiceName>B</ServiceName></StopServices>"
         "<RestartServices><ServiceName>A</ServiceName><ServiceName>B</ServiceName></RestartServices>",
         {},
         {"A", "B"},
         {},
         {},
         {"A", "B"}},
        {"one ProcName is a comma list",
         "<KillProcesses><ProcName>HVEDIClientAdmin.exe,Other.exe</ProcName></KillProcesses>",
         {},
         {},
         {"HVEDIClientAdmin.exe", "Other.exe"},
         {},
         {}},
        {"only the last ProcName counts",
         "<KillProcesses><ProcName>a.exe b.exe</ProcName><ProcName>\"c "
         "d.exe\",e.exe</ProcName></KillProcesses>",
         {},
         {},
         {"c d.exe", "e.exe"},
         {},
         {}},
        {"an unknown value ends the section",
         "<DeleteFiles><FileName>one</FileName><Note>x</Note><FileName>two</FileName></DeleteFiles>",
         {"one"},
         {},
         {},
         {},
         {}},
        {"section names compare with case",
         "<deletefiles><FileName>one</FileName></deletefiles>",
         {},
         {},
         {},
         {},
         {}},
        {"value in the wrong section",
         "<StopServices><FileName>x</FileName></StopServices>",
         {},
         {},
         {},
         {},
         {}},
        {"sections repeat; other sections are read over",
         "<UpdateFiles><UpdateFile FileName=\"a\"><Version>2</Version></UpdateFile></UpdateFiles>"
         "<DeleteFiles><FileName>one</FileName></DeleteFiles><RestartProcesses><ProcName>p</ProcName>"
         "</RestartProcesses><DeleteFiles><FileName>two</FileName><FileName></FileName></DeleteFiles>",
         {"one", "two"},
         {},
         {},
         {"p"},
         {}},
        {"not well-formed: what came before stays",
         "<DeleteFiles><FileName>one</FileName></DeleteFiles><StopServices><ServiceName>S</Oops>",
         {"one"},
         {"S"},
         {},
         {},
         {},
         false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Label);
        TManifestData data;
        // The lists are compared even when parsing reports false, because what was read before the
        // error is expected to stay in data.
        EXPECT_EQ(ParseManifestText(test::Manifest(tc.Body), data), tc.WellFormed);
        EXPECT_EQ(data.DeleteFiles, tc.Delete);
        EXPECT_EQ(data.StopServices, tc.Stop);
        EXPECT_EQ(data.KillProcesses, tc.Kill);
        EXPECT_EQ(data.RestartProcesses, tc.RestartP);
        EXPECT_EQ(data.RestartServices, tc.RestartS);
    }
}

// Two log objects on one path write in turn; the expected lines show that the second appends after
// the first's lines instead of replacing the file.
TEST(TarvikLogFile, DatedLinesAppendedWithCrLf) {
    test::TTempFolder dir;
    const std::string file = dir / "AUTOUPDATE.LOG";
    TTarvikLogFile log(file);
    log.IncDateTime = true;
    log.WriteToLogFile("BeginUpdate");
    log.DateTimeFormatStr = "";
    log.WriteToLogFile("Second", 1, 1);
    TTarvikLogFile again(file);
    // With both flags set, the prefix and suffix wrap the text, so third is written as [third].
    again.IncPrefix = again.IncSuffix = true;
    again.Prefix = "[";
    again.Suffix = "]";
    again.WriteToLogFile("third");
    const auto lines = test::UpdateLogLines(dir.Path());
    EXPECT_EQ(lines, (V{"BeginUpdate", "<no date prefix> ", "Second", "<no date prefix> ",
                        "<no date prefix> [third]"}));
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // This relies on the TZ=UTC set above, so 0 seconds is 1 January 1970 at 00:00:00.
    EXPECT_EQ(TTarvikLogFile::FormatDateTimeForLog("c", 0), "1/1/1970"); // midnight: no time
    // 13 * 3600 + 5 seconds is 13:00:05, which the c format writes on a 12-hour clock as 1:00:05
    // PM.
    EXPECT_EQ(TTarvikLogFile::FormatDateTimeForLog("c", 13 * 3600 + 5), "1/1/1970 1:00:05 PM");
    ::unsetenv("TZ");
    ::tzset();
}

} // namespace
} // namespace hv
