/*
 * Raises SIGKILL, or SIGSTOP, on the process when the variable's text before its first colon
 * equals point. When a file follows the colon, it is created exclusively first, so the point fires
 * only once. The file holds the point's name and is synced before the signal.
 */
#include "foundation/system/TestKillPoint.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace hv {

void TestKillPoint(const char* variable, const char* point) {
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return;
    const std::string spec = value;
    const size_t colon = spec.find(':');
    if (spec.substr(0, colon) != point)
        return;
    bool stop = false;
    if (colon != std::string::npos) {
        std::string flag = spec.substr(colon + 1);
        const size_t mode = flag.rfind(":stop");
        // Only a trailing ":stop" (five characters) counts, and it is cut from the file name
        // before the file is opened.
        stop = mode != std::string::npos && mode + 5 == flag.size();
        if (stop)
            flag.resize(mode);
        const int fd = ::open(flag.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return; // fired before: this is the run after the kill
        [[maybe_unused]] const ssize_t w = ::write(fd, point, std::strlen(point));
        ::fsync(fd);
        ::close(fd);
    }
    ::kill(::getpid(), stop ? SIGSTOP : SIGKILL);
}

} // namespace hv
