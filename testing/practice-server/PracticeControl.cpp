/*
 * Runs a line-based control channel for the practice server: text commands arriving on a loopback
 * TCP port are split into words, dispatched by Execute to the server in FServer, and answered with
 * the command's output and OK, or with ERROR and the exception text. SplitPracticeCommand handles
 * quotes and backslash escapes, BuildPracticeEvent turns event words into an encoded event for
 * QueueEvent, and fault words become a TPracticeFault. StartPort opens the listener, each
 * connection runs ServeClient until its peer leaves or the listener stops, and StopPort, which the
 * destructor also calls, ends it.
 */
#include "PracticeControl.h"

#include "PracticeServer.h"
#include "contract/ServerContract.h"
#include "rpc/RO.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/socket.h>

namespace hv {

namespace {

// Upper bound on bytes buffered from one connection while no newline has arrived.
constexpr size_t kMaxCommandLine = 64 * 1024;

// stoi skips leading blanks and stops at the first character that is not a digit; requiring used
// to equal the length rejects "12x" (2 of 3 used). invalid_argument and out_of_range both derive
// from logic_error, so every failure reports the same message.
int ToInt(const std::string& s, const char* what) {
    try {
        size_t used = 0;
        int v = std::stoi(s, &used);
        if (used == s.size())
            return v;
    } catch (const std::logic_error&) {
    }
    throw EPracticeControlError(std::string("Not a number for ") + what + ": " + s);
}

// Raises with the name of the missing argument instead of reading past the words.
const std::string& Arg(const std::vector<std::string>& w, size_t i, const char* what) {
    if (i >= w.size())
        throw EPracticeControlError(std::string("Missing ") + what);
    return w[i];
}

// "Service.Method", "Service.*", "*" or "Method" alone (any service).
void Target(const std::string& text, TPracticeFault& f) {
    // Splits at the first dot: "Svc.M" gives Svc and M, "Svc.*" gives Svc and *, "M" gives * and
    // M, "*" gives * and *, and "A.B.C" gives A and B.C.
    size_t dot = text.find('.');
    if (text == "*") {
        f.Service = f.Method = "*";
    } else if (dot == std::string::npos) {
        f.Service = "*";
        f.Method = text;
    } else {
        f.Service = text.substr(0, dot);
        f.Method = text.substr(dot + 1);
    }
}

// Returned unchanged by the help command.
const char* kHelp = R"(commands:
  status                                   ports, sessions, pending events
  calls [N]                                the last N calls (all without N)
  clear-calls
  event <client|*> <Event> [args]          queue an event; Event is one of
      ActionReady <profile>  FireAllProfilesNow  ConfigurationChanged
      ActionStatusChanged <actionId> <statusMsg> <progress> <asPending|asProcessing|asComplete>
      ServerShutdownWarning <minutes>  ServerShutdownNow  ServerShutdownCanceled  ServerShutdownInitiated
      NotificationAdded|NotificationUpdated <id> <message>  NotificationViewed <id>
      BroadcastMessage <text>  ForceLogout  DataChangeEvent <dataId> <id>
      <Interface>.<EventName>              any event without parameters (also unknown ones)
  fault raise <Svc.Method|Method|*> <ExceptionClass> [message] [Field=value ...] [times=N]
  fault delay <Svc.Method|Method|*> <ms> [times=N]
  fault close <Svc.Method|Method|*> [times=N]
  fault garbage <Svc.Method|Method|*> [times=N]
  fault forget <client>
  fault chunks normal|short|empty|long
  fault clear
  chunksize <bytes>
  accept <client> yes|no
  quit)";

} // namespace

// A backslash takes the next character literally, even a blank or a quote; quotes toggle grouping
// and are dropped, and a pair of quotes alone still yields an empty word. Example: a "b c" \"d
// gives a, b c and "d. A backslash at the very end is kept as an ordinary character.
std::vector<std::string> SplitPracticeCommand(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            cur += line[++i];
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord)
                words.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    // A line that opens a quote without closing it is rejected whole.
    if (quoted)
        throw EPracticeControlError("Unclosed quote");
    if (inWord)
        words.push_back(cur);
    return words;
}

std::string BuildPracticeEvent(const std::vector<std::string>& w) {
    const std::string& name = Arg(w, 0, "event name");
    auto is = [&](const char* n) { return ROSameText(name, n); };
    if (is("ActionReady"))
        return TEDIClientEvt_Writer::ActionReady(Arg(w, 1, "profile ID"));
    if (is("FireAllProfilesNow"))
        return TEDIClientEvt_Writer::FireAllProfilesNow();
    if (is("ConfigurationChanged"))
        return TEDIClientEvt_Writer::ConfigurationChanged();
    if (is("ActionStatusChanged")) {
        TEDIClientActionStatus s;
        s.ActionID = Arg(w, 1, "action ID");
        // Optional arguments default to an empty message and progress 0.
        s.StatusMsg = w.size() > 2 ? w[2] : "";
        s.Progress = w.size() > 3 ? ToInt(w[3], "progress") : 0;
        if (w.size() > 4) {
            // The state name's index in the enum's value list is cast straight to the enum, which
            // relies on that list being in ordinal order.
            const auto& values = TROEnumTraits<TEDIClientActionState>::Info().Values;
            size_t i = 0;
            while (i < values.size() && !ROSameText(values[i], w[4]))
                ++i;
            if (i == values.size())
                throw EPracticeControlError("Unknown action state: " + w[4]);
            s.ActionState = static_cast<TEDIClientActionState>(i);
        }
        return TEDIClientActionEvt_Writer::ActionStatusChanged(s);
    }
    if (is("ServerShutdownWarning"))
        return TTarvikGeneralServerEvt_Writer::ServerShutdownWarning(ToInt(Arg(w, 1, "minutes"), "minutes"));
    if (is("ServerShutdownNow"))
        return TTarvikGeneralServerEvt_Writer::ServerShutdownNow();
    if (is("ServerShutdownCanceled"))
        return TTarvikGeneralServerEvt_Writer::ServerShutdownCanceled();
    if (is("ServerShutdownInitiated"))
        return TTarvikGeneralServerEvt_Writer::ServerShutdownInitiated();
    if (is("NotificationAdded") || is("NotificationUpdated")) {
        TTarvikNotification n;
        n.NotificationID = Arg(w, 1, "notification ID");
        n.NotificationMessage = w.size() > 2 ? w[2] : "";
        // The name is compared again to pick which of the two events to write.
        return is("NotificationAdded") ? TTarvikNotificationsEvt_Writer::NotificationAdded(n)
                                       : TTarvikNotificationsEvt_Writer::NotificationUpdated(n);
    }
    if (is("NotificationViewed"))
        return TTarvikNotificationsEvt_Writer::NotificationViewed(Arg(w, 1, "notification ID"));
    if (is("BroadcastMessage"))
        return TTarvikGeneralUserEvt_Writer::BroadcastMessage(Arg(w, 1, "message"));
    if (is("ForceLogout"))
        return TTarvikGeneralUserEvt_Writer::ForceLogout();
    if (is("DataChangeEvent")) {
        TTarvikDataChangeInfo info;
        info.DataID = Arg(w, 1, "data ID");
        info.ID = w.size() > 2 ? w[2] : "";
        return TTarvikGeneralDataEvt_Writer::DataChangeEvent(info);
    }
    // Any other name of the form Interface.Event with text on both sides of the dot becomes an
    // event without parameters: "Foo.Bar" is accepted, ".Bar" and "Foo." are not.
    size_t dot = name.find('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size())
        return TROEventWriter(name.substr(0, dot), name.substr(dot + 1)).Finish();
    throw EPracticeControlError("Unknown event: " + name + " (use Interface.Event for any other)");
}

TPracticeControl::~TPracticeControl() {
    StopPort();
}

std::string TPracticeControl::Execute(const std::string& line) {
    std::vector<std::string> w = SplitPracticeCommand(line);
    // An empty or blank line does nothing, though ServeClient still answers OK.
    if (w.empty())
        return "";
    const std::string& cmd = w[0];
    auto is = [&](const char* n) { return ROSameText(cmd, n); };
    std::ostringstream out;
    if (is("help")) {
        return kHelp;
    } else if (is("status")) {
        out << "http " << FServer.HTTPPort() << " (" << FServer.HTTPURL() << ")\n"
            << "tcp " << FServer.TCPPort() << "\nsupertcp " << FServer.SuperTCPPort() << "\n";
        for (const auto& [id, c] : FServer.Config().Clients)
            out << "client " << id << (c.Accept ? " accepted" : " denied") << ", sessions "
                << FServer.SessionsOf(id).size() << "\n";
        out << "pending events " << FServer.PendingEventCount() << "\ncalls " << FServer.Calls().size()
            << "\ndownloads updater " << FServer.StartedTransfers("updater") << ", application "
            << FServer.StartedTransfers("application");
    } else if (is("calls")) {
        auto calls = FServer.Calls();
        // Without N every call is listed; an N above the count also lists them all.
        size_t n = w.size() > 1 ? static_cast<size_t>(ToInt(w[1], "count")) : calls.size();
        // With 5 calls and N = 2, i starts at 3, so calls 3 and 4 print with a newline between
        // them and none after the last.
        for (size_t i = calls.size() > n ? calls.size() - n : 0; i < calls.size(); ++i)
            out << calls[i].Text() << (i + 1 < calls.size() ? "\n" : "");
    } else if (is("clear-calls")) {
        FServer.ClearCalls();
    } else if (is("event")) {
        const std::string& client = Arg(w, 1, "client ID");
        // The words after the client ID are the event's words; "event c" alone fails in
        // BuildPracticeEvent for lack of an event name.
        std::vector<std::string> rest(w.begin() + 2, w.end());
        FServer.QueueEvent(client, BuildPracticeEvent(rest));
        out << "queued";
    } else if (is("fault")) {
        const std::string& kind = Arg(w, 1, "fault kind");
        auto isKind = [&](const char* n) { return ROSameText(kind, n); };
        // clear, forget and chunks return their own reply early and take no target.
        if (isKind("clear")) {
            FServer.ClearFaults();
            return "faults cleared";
        }
        if (isKind("forget")) {
            FServer.ForgetSession(Arg(w, 2, "client ID"));
            return "forgotten";
        }
        if (isKind("chunks")) {
            const std::string& m = Arg(w, 2, "chunk mode");
            if (ROSameText(m, "normal"))
                FServer.SetChunkMode(TPracticeChunkMode::Normal);
            else if (ROSameText(m, "short"))
                FServer.SetChunkMode(TPracticeChunkMode::Short);
            else if (ROSameText(m, "empty"))
                FServer.SetChunkMode(TPracticeChunkMode::EmptyEarly);
            else if (ROSameText(m, "long"))
                FServer.SetChunkMode(TPracticeChunkMode::Long);
            else
                throw EPracticeControlError("Unknown chunk mode: " + m);
            return "chunks " + m;
        }
        TPracticeFault f;
        // Every other kind needs a target in word 2, parsed before the kind itself is checked.
        Target(Arg(w, 2, "target"), f);
        size_t next = 3;
        if (isKind("raise")) {
            f.Kind = TPracticeFaultKind::Raise;
            f.ExceptionClass = Arg(w, 3, "exception class");
            next = 4;
            // The message is optional and is taken only when word 4 has no '='. Example: fault
            // raise Login EFoo "bad login" times=2 sets the message to bad login and Times to 2.
            if (w.size() > 4 && w[4].find('=') == std::string::npos) {
                f.Message = w[4];
                next = 5;
            }
        } else if (isKind("delay")) {
            f.Kind = TPracticeFaultKind::Delay;
            f.DelayMs = ToInt(Arg(w, 3, "milliseconds"), "milliseconds");
            next = 4;
        } else if (isKind("close")) {
            f.Kind = TPracticeFaultKind::Close;
        } else if (isKind("garbage")) {
            f.Kind = TPracticeFaultKind::Garbage;
        } else {
            throw EPracticeControlError("Unknown fault kind: " + kind);
        }
        // Every remaining word must be Name=value; times sets the repeat count, any other name is
        // kept in Fields in order.
        for (size_t i = next; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            if (eq == std::string::npos)
                throw EPracticeControlError("Expected Name=value: " + w[i]);
            std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
            if (ROSameText(k, "times"))
                f.Times = ToInt(v, "times");
            else
                f.Fields.emplace_back(k, v);
        }
        FServer.AddFault(f);
        out << "fault set";
    } else if (is("chunksize")) {
        // Like clear-calls, this has no text of its own; the reply is just OK.
        FServer.SetChunkSize(ToInt(Arg(w, 1, "bytes"), "bytes"));
    } else if (is("accept")) {
        const std::string& v = Arg(w, 2, "yes or no");
        // Only yes, true or 1 accept; any other word denies.
        FServer.SetClientAccept(Arg(w, 1, "client ID"),
                                ROSameText(v, "yes") || v == "1" || ROSameText(v, "true"));
    } else if (is("quit") || is("exit")) {
        // Execute only sets FQuit and answers bye; the connection stays open.
        FQuit = true;
        out << "bye";
    } else {
        throw EPracticeControlError("Unknown command: " + cmd + " (try help)");
    }
    return out.str();
}

int TPracticeControl::StartPort(int port) {
    // 0 passes the check; the value returned is the listener's own Port(), which can then differ
    // from the argument.
    if (port < 0 || port > 65535)
        throw EPracticeControlError("Control port out of range: " + std::to_string(port));
    try {
        FPort =
            std::make_unique<TTcpServer>([this](TSocket& socket) { ServeClient(socket); },
                                         static_cast<uint16_t>(port), "127.0.0.1", "PracticeServer control");
    } catch (const std::exception& e) {
        throw EPracticeControlError("Cannot listen on control port " + std::to_string(port) + ": " +
                                    e.what());
    }
    FPort->SetMaxConnections(kMaxControlConnections);
    return FPort->Port();
}

void TPracticeControl::ServeClient(TSocket& socket) {
    std::string buffer;
    char chunk[4096];
    // WaitReadable gives up after 100 ms so the loop checks Stopping at least that often.
    while (!FPort->Stopping()) {
        if (!socket.WaitReadable(100))
            continue;
        ssize_t n = ::recv(socket.Fd(), chunk, sizeof chunk, 0);
        // Transient receive errors retry; 0 (the peer closed) or any other error ends the
        // connection.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
        // Bytes past the limit with no newline end the connection.
        if (buffer.size() > kMaxCommandLine && buffer.find('\n') == std::string::npos)
            break; // a line that long is no command
        size_t nl;
        // Each complete line is executed in arrival order, several per receive if they came
        // together; a partial line stays buffered for the next receive.
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            std::string reply;
            try {
                // A reply is the command's text, a newline, then OK: for status, its lines
                // followed by OK.
                reply = Execute(line);
                if (!reply.empty())
                    reply += "\n";
                reply += "OK\n";
            } catch (const std::exception& e) {
                reply = std::string("ERROR ") + e.what() + "\n";
            }
            // SendAll is given 30000 ms.
            socket.SendAll(reply, 30000); // a reader that takes no answer for that long is dropped
        }
    }
}

void TPracticeControl::StopPort() {
    // Stop comes first so the ServeClient loops, which poll FPort->Stopping(), end; with no port
    // open both steps do nothing.
    if (FPort)
        FPort->Stop();
    FPort.reset();
}

} // namespace hv
