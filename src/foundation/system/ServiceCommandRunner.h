#pragma once
// Runs a service-manager command (systemctl) from an argument vector and collects its output.
// Injectable, so that the commands a back end would run can be checked without running them.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace hv {

struct TCommandResult {
    bool Started = false;    // the program could be started
    bool TimedOut = false;   // killed after the time-out
    int ExitCode = -1;       // exit status, or 128 + signal when it was killed by one
    std::string Output;      // standard output (bounded)
    std::string ErrorOutput; // standard error (bounded)
};

class IServiceCommandRunner {
public:
    virtual ~IServiceCommandRunner() = default;
    virtual TCommandResult Run(const std::vector<std::string>& argv) = 0;
};

// Starts the program with posix_spawnp (the search path applies to argv[0]), stdin from /dev/null,
// and waits for it with a time-out, after which it is killed.
class TServiceCommandRunner : public IServiceCommandRunner {
public:
    explicit TServiceCommandRunner(std::chrono::milliseconds timeOut = std::chrono::milliseconds(120000),
                                   size_t outputLimit = 4 * 1024 * 1024)
        : FTimeOut(timeOut), FOutputLimit(outputLimit) {}
    TCommandResult Run(const std::vector<std::string>& argv) override;

private:
    std::chrono::milliseconds FTimeOut;
    size_t FOutputLimit;
};

} // namespace hv
