/*
 * Builds one log entry from the optional prefix, a local timestamp, the text and the optional
 * suffix, converts it to code page 1252 with CR LF line ends and appends it to the named file
 * through a guarded open made anew on every call. FormatDateTimeForLog turns Unix seconds into
 * local calendar fields and passes them to the run-time library's FormatDateTime; WriteToLogFile
 * uses it only when IncDateTime is set. When the guarded open reports a refusal, a warning goes to
 * stderr and, if a file was still opened, it becomes the first line written.
 */
#include "updater/TarvikLogFile.h"

#include "foundation/Exception.h"
#include "foundation/io/GuardedOpen.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/text/Codec.h"
#include "script/rtl/DateUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace hv {

TTarvikLogFile::TTarvikLogFile(std::string FileName) : FLogFileName(std::move(FileName)) {}

std::string TTarvikLogFile::FormatDateTimeForLog(const std::string& format, long long unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm lt {};
    ::localtime_r(&t, &lt);
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. tm_sec reaches 60 on a
    // leap second, so it is clamped to 59 to keep the encoded time inside its minute.
    const TDateTime local = ComposeDateTime(EncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday),
                                            EncodeTime(lt.tm_hour, lt.tm_min, std::min(lt.tm_sec, 59), 0));
    // An empty format is treated as "c" here as well.
    return Utf16ToUtf8(rtl::FormatDateTime(Utf8ToUtf16(format.empty() ? "c" : format), local));
}

void TTarvikLogFile::WriteToLogFile(const std::string& NewText, int SpaceBefore, int SpaceAfter) {
    HV_ASSERT(!FLogFileName.empty(),
              "Log file name is empty (Source\\TarvikSrc\\TarvikShared\\uTarvikLogFile)");
    std::string line;
    if (IncPrefix)
        line += Prefix;
    if (IncDateTime) {
        // The fallback is stored on the object, so after one write an emptied DateTimeFormatStr
        // reads "c" again.
        if (DateTimeFormatStr.empty())
            DateTimeFormatStr.push_back('c');
        line += FormatDateTimeForLog(DateTimeFormatStr, static_cast<long long>(::time(nullptr))) + " - ";
    }
    line += NewText;
    if (IncSuffix)
        line += Suffix;
    std::string text;
    for (int i = 0; i < SpaceBefore; ++i)
        text += "\r\n";
    // The conversion covers only the entry line; the empty lines before and after are bare CR LF
    // pairs.
    text += Utf8ToCp1252(line) + "\r\n";
    for (int i = 0; i < SpaceAfter; ++i)
        text += "\r\n";
    // A link or another user's file under the log's name is moved aside (never written through),
    // and the new file says so first.
    const std::string aside =
        FLogFileName + ".refused-" + std::to_string(static_cast<long long>(::time(nullptr)));
    // The aside name carries the current Unix seconds, and O_APPEND keeps each write at the file's
    // end.
    const TGuardedOpen opened = OpenForWriteGuarded(FLogFileName, O_WRONLY | O_CREAT | O_APPEND, 0600, aside);
    if (opened.Refusal) {
        const std::string warning = GuardedOpenRefusalText(FLogFileName, opened.Refusal) +
                                    (opened.MovedAside ? "; it was moved aside to " + aside : "");
        std::fprintf(stderr, "%s\n", warning.c_str());
        // A refusal that left no descriptor raises with the warning text; one that still opened a
        // file puts the warning ahead of the entry.
        if (opened.Fd < 0)
            throw EOSError(warning, opened.Error);
        text = Utf8ToCp1252(warning) + "\r\n" + text;
    }
    const int fd = opened.Fd;
    // Reached only without a refusal: a plain open failure.
    if (fd < 0)
        TarvikLib::RaiseLastOSError("Could not open log file " + FLogFileName, opened.Error);
    size_t done = 0;
    // write may store fewer bytes than asked, so the loop resumes at done; EINTR retries, and any
    // other error closes the descriptor before raising.
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            const int err = errno;
            ::close(fd);
            TarvikLib::RaiseLastOSError("Could not write log file " + FLogFileName, err);
        }
        done += size_t(w);
    }
    ::close(fd);
}

} // namespace hv
