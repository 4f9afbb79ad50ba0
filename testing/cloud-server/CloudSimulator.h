#pragma once
// The maker's cloud on loopback, for tests: the login, data-aggregator, feed confirmation and legacy
// e-prescription services on our own remote-call runtime over TCP with both envelopes, sessions per
// client, data waiting per service and purpose, delivery reports, and switches that make it misbehave.
#include "rpc/ROServer.h"
#include "rpc/ROServerChannels.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

class TCloudSimulator {
public:
    struct TAccount {
        std::string CustomerID;
        std::string VerificationID;
        std::string Password;
    };
    struct TData {
        std::string DataID;
        std::string ServiceID;
        std::string PurposeID;
        std::string FormatID;
        std::string OriginalFilename;
        std::string Bytes;
    };
    struct TDelivery {
        std::string DataID;
        std::string EDIFileID;
        double DeliveredDateTime = 0;
    };
    struct TAdded {
        std::string ServiceID, PurposeID, DestinationID, FormatID, OriginalFileName, Bytes;
    };

    // Passphrases of the cloud's envelope and of the legacy e-prescription envelope.
    TCloudSimulator(std::string passphrase, std::string legacyPassphrase);
    ~TCloudSimulator();
    uint16_t Port() const { return FTcp->Port(); }

    void AddAccount(const TAccount& account);
    void AddData(const TData& data);
    void AddDelivery(const std::string& serviceId, const std::string& purposeId, const TDelivery& delivery);
    // Every session ends (the next data call asks for a login).
    void ForgetSessions();
    void DropConnections() { FTcp->DropConnections(); }

    // Fault switches.
    std::atomic<bool> LoginAnswersFalse{false};    // Login returns False (and opens no session)
    std::atomic<bool> LoginRaises{false};          // Login raises ECloudLoginNotValidated
    std::atomic<bool> SessionEndsAfterLogin{false}; // every call after a login asks for a login again
    // Calls wait until Thaw (or the simulator ends).
    void Freeze();
    void Thaw();
    // Confirmations wait, unrecorded, until ReleaseConfirmations and are then dropped: as though the
    // client had died before its confirmation left ("...ReceivedDataSuccessfully held ID" in Calls).
    // With takenOnRelease, a held confirmation is taken when released, as a slow cloud would.
    void HoldConfirmations(bool takenOnRelease = false);
    void ReleaseConfirmations();
    std::atomic<bool> ConfirmationAnswersLost{false}; // a confirmation is recorded, then the call fails

    // What the cloud saw: one line a call ("CloudLoginSvc.Login CUSTOMER VERIFICATION APIID"; passwords
    // never), the data confirmed, the files added and the prescriptions received.
    std::vector<std::string> Calls() const;
    std::vector<std::string> Confirmed() const;
    std::vector<TAdded> Added() const;
    std::vector<std::pair<std::string, std::string>> Prescriptions() const;

private:
    void Log(const std::string& line);
    void WaitWhileFrozen();
    void RegisterServices();

    std::string FPassphrase;
    TROServer FServer;
    mutable std::mutex FLock;
    std::condition_variable FThawed;
    bool FFrozen = false;
    bool FConfirmationsHeld = false;
    bool FHeldTakenOnRelease = false;
    bool FClosing = false;
    std::set<TGUID> FLoggedIn;
    std::vector<TAccount> FAccounts;
    std::vector<TData> FWaiting;
    std::multimap<std::string, TDelivery> FDeliveries; // by service and purpose
    std::vector<std::string> FCalls;
    std::vector<std::string> FConfirmed;
    std::vector<TAdded> FAdded;
    std::vector<std::pair<std::string, std::string>> FPrescriptions;
    std::unique_ptr<TROTCPServer> FTcp; // last: its threads use the members above
};

} // namespace hv
