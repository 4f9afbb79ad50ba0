#pragma once
// Repeated lines: the dispatcher (TCodeSiteDispatcher::Dispatch) counts an entry identical to the one
// before it (kind, category, thread, text and value) instead of writing it. One line "... repeated N
// times" stands for the repeats; it is written when another entry comes, at the dispatcher's Flush,
// and, while the repeats go on, once every fold period. A warning, error or exception keeps its
// kind in that line; any other kind becomes an information line.
#include <chrono>

namespace hv {

inline constexpr std::chrono::milliseconds DefaultLogRepeatFoldPeriod{10000};

// Tests shorten it.
void SetLogRepeatFoldPeriod(std::chrono::milliseconds period);

} // namespace hv
