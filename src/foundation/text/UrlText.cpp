#include "foundation/text/UrlText.h"

namespace hv {

std::string MaskUrlUserInfo(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const size_t authority = scheme + 3;
    // The last '@' before the path: a password may hold '?' or '#' (a browser would not take it so,
    // but the text is the operator's and must not reach a log line).
    const size_t end = url.find('/', authority);
    const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at == std::string::npos || at < authority)
        return url;
    return url.substr(0, authority) + "***" + url.substr(at);
}

} // namespace hv
