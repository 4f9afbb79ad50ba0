#pragma once
// TTarvikLogFile: appends lines to a plain text file, opening and closing it for every write, so the
// file is complete even when the program ends abruptly and others can read it at any time.
// Lines are text in the system code page, each ended by CR LF. A new file is created 0600.
#include <string>

namespace hv {

class TTarvikLogFile {
public:
    explicit TTarvikLogFile(std::string FileName);

    const std::string& LogFileName() const { return FLogFileName; }
    // SpaceBefore empty lines, the entry line, SpaceAfter empty lines. A file that cannot be
    // opened or written raises EOSError; nothing is buffered.
    void WriteToLogFile(const std::string& NewText, int SpaceBefore = 0, int SpaceAfter = 0);

    // The system's date-time format (FormatDateTime of the run-time library, e.g. "yyyy-mm-dd
    // hh:nn:ss"); "c" is the short date, a blank and the long time (M/D/YYYY h:mm:ss AM), the time
    // left out at exactly midnight. Empty behaves like "c".
    static std::string FormatDateTimeForLog(const std::string& format, long long unixSeconds);

    bool IncDateTime = false;
    bool IncPrefix = false;
    bool IncSuffix = false;
    std::string Prefix;
    std::string Suffix;
    std::string DateTimeFormatStr = "c";

private:
    std::string FLogFileName;
};

} // namespace hv
