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
    if (colon != std::string::npos) {
        const int fd = ::open(spec.substr(colon + 1).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return; // fired before: this is the run after the kill
        [[maybe_unused]] const ssize_t w = ::write(fd, point, std::strlen(point));
        ::fsync(fd);
        ::close(fd);
    }
    ::kill(::getpid(), SIGKILL);
}

} // namespace hv
