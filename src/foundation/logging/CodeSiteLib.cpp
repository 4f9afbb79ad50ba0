/*
 * Fills a logger with category settings and with a snapshot of the running process. The snapshot
 * covers host and kernel from uname, processor count and IDs, the build version and executable
 * path, selected /proc memory lines and glibc heap counters. SendAppStatusInfo builds each block
 * as a text stream and sends it as one named entry. A failing source (uname, readlink, an
 * unreadable /proc file) therefore only leaves its part short or empty and does not stop the
 * report.
 */
#include "foundation/logging/CodeSiteLib.h"

#include <fstream>
#include <malloc.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#ifndef HV_VERSION
#define HV_VERSION "development build"
#endif

namespace hv::TarvikCodeSiteLib {

namespace {

// The named lines of a /proc status file, each as "Name: value" on its own line.
std::string ProcLines(const char* path, std::initializer_list<const char*> names) {
    // A file that cannot be opened reads as no lines, so the result is then empty.
    std::ifstream in(path);
    std::string line, out;
    // /proc files are small, but read no more than a bounded number of lines anyway.
    for (int i = 0; i < 200 && std::getline(in, line); ++i)
        for (const char* name : names)
            if (line.rfind(name, 0) == 0 && line.size() > std::string_view(name).size() &&
                line[std::string_view(name).size()] == ':') {
                // Reached only when the line starts with the name followed at once by a colon, so
                // "VmRSS" matches "VmRSS:   1024 kB" but not a longer name sharing that prefix;
                // lines keep file order, not the order of names.
                if (!out.empty())
                    out += "\n";
                out += line;
            }
    return out;
}

std::string ExecutablePath() {
    char buf[4096];
    // readlink does not terminate the buffer, so the returned length builds the string; a failure
    // (-1) or an empty result gives "unknown".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("unknown");
}

} // namespace

void CopyCodeSiteToCodeSiteEx(const TCodeSiteProperties& codeSiteProperties, TCodeSiteLogger& toCodeSiteEx) {
    toCodeSiteEx.SetCategory(codeSiteProperties.Category);
    toCodeSiteEx.SetCategoryColor(codeSiteProperties.CategoryColor);
    toCodeSiteEx.SetCategoryFontColor(codeSiteProperties.CategoryFontColor);
}

void SendAppStatusInfo(TCodeSiteLogger& aCodeSite, bool includeSeparator) {
    if (includeSeparator)
        aCodeSite.SendSeparator();

    std::ostringstream sys;
    utsname u{};
    // If uname fails, the Host, System and Machine lines are left out and the text starts with the
    // newline before Processors.
    if (uname(&u) == 0)
        sys << "Host: " << u.nodename << "\nSystem: " << u.sysname << " " << u.release << " " << u.version
            << "\nMachine: " << u.machine;
    sys << "\nProcessors: " << sysconf(_SC_NPROCESSORS_ONLN) << "\nProcess ID: " << getpid()
        << "\nUser ID: " << geteuid();
    aCodeSite.Send("System Information", sys.str());

    aCodeSite.Send("Version Information",
                   std::string("Version: ") + HV_VERSION + "\nProgram: " + ExecutablePath());

    aCodeSite.Send("Memory Status", ProcLines("/proc/meminfo", {"MemTotal", "MemFree", "MemAvailable",
                                                                "SwapTotal", "SwapFree"}));

    std::ostringstream heap;
    // glibc counters in bytes: uordblks is allocated space, fordblks free space, hblkhd space in
    // mmapped blocks.
    struct mallinfo2 mi = mallinfo2();
    heap << "Heap in use: " << mi.uordblks << " bytes\nHeap free: " << mi.fordblks
         << " bytes\nMapped: " << mi.hblkhd << " bytes";
    std::string proc = ProcLines("/proc/self/status", {"VmRSS", "VmSize", "Threads"});
    // Appended only when a line was found, so the entry never ends in an empty line.
    if (!proc.empty())
        heap << "\n" << proc;
    aCodeSite.Send("Heap Status", heap.str());
}

} // namespace hv::TarvikCodeSiteLib
