#pragma once
// URLs as they may be shown: a log line or an error message never carries the user name and
// password that a URL can hold ("http://user:password@host/...").
#include <string>

namespace hv {

// The URL with its user-info part (before the "@" of the authority) replaced by "***"; any other
// text unchanged.
std::string MaskUrlUserInfo(const std::string& url);

} // namespace hv
