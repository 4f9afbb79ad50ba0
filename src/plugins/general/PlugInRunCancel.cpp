#include "plugins/general/PlugInRunCancel.h"

namespace hv {

bool IsSafeRelativeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::string LocalBareName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinLocal(const std::string& dest, const std::string& name) {
    if (dest.empty()) // the working folder, never the root
        return name;
    if (dest.back() == '/')
        return dest + name;
    return dest + "/" + name;
}

} // namespace hv
