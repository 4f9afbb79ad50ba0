#pragma once
// Dial-up links through pppd: an entry is a file of /etc/ppp/peers, dialled with
// "pppd call <entry> updetach linkname hvras-<entry>" (an argument vector, never a shell). The user
// name and password stay in the entry and pppd's secrets files: never on a command line or in a
// log. Results are the dial-up error codes scripts know (0 success, 623 no such entry, ...).
#include "foundation/Exception.h"

#include <functional>
#include <string>

namespace hv {

struct TPppdOptions {
    std::string PppdPath = "/usr/sbin/pppd";
    std::string PeersDir = "/etc/ppp/peers";
    std::string RunDir = "/var/run"; // where pppd writes ppp-<linkname>.pid
    int DialTimeoutMs = 120000;
    int HangupTimeoutMs = 10000; // then the link's pppd is killed
};

class TPppdDialUp {
public:
    static constexpr int ErrorEntryNotFound = 623;
    static constexpr int ErrorNotSupported = -1;

    explicit TPppdDialUp(TPppdOptions Options = {});

    // 0 when the link is up; an error code otherwise. Cancelled ends the wait early (the dial
    // is then stopped).
    int Dial(const std::string& EntryName, const std::function<bool()>& Cancelled = {});
    // Whether the link of this entry is up (its pppd runs).
    bool IsConnected(const std::string& EntryName) const;
    // Ends the entry's link: SIGTERM, a bounded wait, then SIGKILL.
    void Hangup(const std::string& EntryName);
    // Whether the dial-up layer is there: pppd is a program this process may run.
    bool Available() const;
    const TPppdOptions& Options() const { return FOptions; }
    static std::string ErrorText(int Code);
    static bool ValidEntryName(const std::string& EntryName);

private:
    int LinkPid(const std::string& EntryName) const;
    TPppdOptions FOptions;
};

} // namespace hv
