#pragma once
// The crash reporter: on a fatal signal or std::terminate it appends a short report (what happened,
// the backtrace) to the bug-report file and lets the process die. It never waits for a user.
#include <string>

namespace hv {

class TTarvikMadExceptLib {
public:
    static constexpr int ExceptionBoxFull = 0; // window mode: the report also goes to the terminal
    static constexpr int ExceptionBoxNone = 4; // service: the file only

    TTarvikMadExceptLib();
    TTarvikMadExceptLib(const TTarvikMadExceptLib&) = delete;
    TTarvikMadExceptLib& operator=(const TTarvikMadExceptLib&) = delete;

    // Installs the handlers (once per process) and chooses where the report is shown.
    void InitComboService(bool isService);
    // Keeps the report's file name and moves it into outputDir, made with its parents;
    // raises when the folder cannot be made.
    void SetBugReportOutputDir(const std::string& outputDir);
    std::string BugReportFile() const;
    int ExceptionBox() const;
    // Handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and std::terminate; idempotent.
    void InstallHandlers();
};

// The one instance, made on first use.
TTarvikMadExceptLib& MadExceptLibInstance();

// The file name the report gets until SetBugReportOutputDir moves it (in the program's folder).
inline constexpr const char* DefaultBugReportFileName = "bugreport.txt";

} // namespace hv
