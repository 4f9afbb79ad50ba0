#pragma once
// Readiness and state notifications to systemd over the datagram socket it names in
// NOTIFY_SOCKET, without linking libsystemd. Outside systemd (no NOTIFY_SOCKET) they do nothing.
#include <string_view>

namespace hv {

// Sends one notification ("READY=1", "STOPPING=1", "STATUS=..."). True when it was delivered;
// false when NOTIFY_SOCKET is unset or unusable, or sending failed.
bool SystemdNotify(std::string_view state);
bool SystemdNotifyReady();
bool SystemdNotifyStopping();

} // namespace hv
