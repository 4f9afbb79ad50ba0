#pragma once
// The simulator's command language, shared by its standard input and its loopback control port
// (commands in README.md). Each command answers with text; a failed command raises EPracticeControlError.
#include "foundation/Exception.h"
#include "net/TcpServer.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace hv {

class TPracticeServer;

HV_DECLARE_EXCEPTION(EPracticeControlError, Exception);

// Splits a command line into words; double quotes group words, a backslash escapes the next character.
std::vector<std::string> SplitPracticeCommand(const std::string& line);

// The body of the event named by words[0] with its arguments (see README.md); "Interface.Event" gives an
// event without parameters under any name, also one that no client knows.
std::string BuildPracticeEvent(const std::vector<std::string>& words);

class TPracticeControl {
public:
    explicit TPracticeControl(TPracticeServer& server) : FServer(server) {}
    ~TPracticeControl();

    // Runs one command line; the answer text (may be empty). "quit" sets QuitRequested.
    std::string Execute(const std::string& line);
    bool QuitRequested() const { return FQuit; }

    // Serves commands on 127.0.0.1 (port 0: a free one): each line answered by the answer's lines, then
    // "OK" or "ERROR <message>". Returns the port.
    int StartPort(int port);
    void StopPort();

    // Connections served at once on the control port; one more is closed at once.
    static constexpr size_t kMaxControlConnections = 8;

private:
    void ServeClient(TSocket& socket);

    TPracticeServer& FServer;
    std::atomic<bool> FQuit{false};
    std::unique_ptr<TTcpServer> FPort;
};

} // namespace hv
