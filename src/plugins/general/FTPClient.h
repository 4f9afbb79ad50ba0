#pragma once
// A small FTP client for the FTP plug-in, on the project's socket layer. It keeps one control
// connection open across calls (a profile's session lives from Connect to Disconnect, over many
// runs of its script), so the server's working directory set by ChDir holds for later calls.
// libcurl cannot keep these semantics: it opens, changes folder and logs in per transfer.
//
// Safety: arguments with CR, LF or NUL are refused (they would smuggle commands onto the control
// connection); in passive mode the data connection goes to the control connection's peer, never
// to an address the server names; in active mode only that peer may connect. Every wait is
// finite (connect, reply and data time-outs) and ends at once when the profile is stopped.
// Errors raise EFTPError with the server's reply; the password never appears in any text.
#include "foundation/Exception.h"
#include "plugins/general/PlugInConnection.h"

#include <functional>
#include <string>
#include <vector>

namespace hv {

HV_DECLARE_EXCEPTION(EFTPError, Exception);
// The server stopped answering within a time-out: the session is closed.
HV_DECLARE_EXCEPTION(EFTPStalled, EFTPError);

struct TFTPTimeouts {
    int ConnectMs = 30000;
    int ReplyMs = 60000;    // the longest wait for a reply line
    int DataIdleMs = 60000; // the longest a transfer may stall
};

class TFTPClient {
public:
    explicit TFTPClient(const TPlugInRunCancel* cancel = nullptr) : FCancel(cancel), FControl(cancel) {}
    ~TFTPClient();

    // Connects and logs in, then sets binary mode. Raises "Already connected." when a session is
    // open (which stays open).
    void Connect(const std::string& host, uint16_t port, const std::string& user, const std::string& password,
                 bool passive);
    bool Connected();
    void ChangeDir(const std::string& dir);
    // Writes the remote file to localPath through a temporary file in its folder, replacing
    // localPath only when the whole file arrived.
    void Get(const std::string& remoteName, const std::string& localPath);
    // Stores the local file under remoteName, replacing a remote file of that name.
    void Put(const std::string& localPath, const std::string& remoteName);
    // NLST: the lines of the plain name listing (spec empty: the working directory).
    std::vector<std::string> NameList(const std::string& spec);
    // QUIT and close; a connection already lost is only closed.
    void Disconnect();

    TFTPTimeouts Timeouts;

private:
    struct TReply {
        int Code = 0;
        std::string Text; // every line, as the server sent them, joined by CR LF
    };
    TReply ReadReply();
    TReply Command(const std::string& line);
    // Raises EFTPError with the reply unless its code is in [low, high].
    static void Expect(const TReply& reply, int low, int high);
    static void CheckArgument(const std::string& arg);
    // Opens the data connection for a command and runs it; onData gets the data connection
    // after the server's preliminary reply.
    void Transfer(const std::string& command, const std::function<void(TPlugInConnection&)>& onData);
    void TakeClosingReply();

    const TPlugInRunCancel* FCancel;
    TPlugInConnection FControl;
    std::string FPeerIp;  // the control connection's peer
    std::string FLocalIp; // and its own end (active mode listens there)
    bool FPassive = true;
    bool FLoggedIn = false;
};

} // namespace hv
