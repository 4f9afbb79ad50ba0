/*
 * Serves a test cloud: a TROServer with two envelopes, four registered services whose handlers
 * read and change shared account, data, delivery and record lists under the one mutex FLock, and a
 * TCP listener made last. Every handler first passes WaitWhileFrozen and then records a line in
 * Calls, so a test can hold calls with Freeze and later read what arrived. The one condition
 * variable FThawed wakes both frozen calls and held confirmations; Thaw, ReleaseConfirmations and
 * the destructor each change their flag under the lock and then notify it.
 */
#include "CloudSimulator.h"

#include "contract/HVCloudLib_Intf.h"

#include <chrono>

namespace hv {
namespace {

// Key of FDeliveries; AddDelivery and CheckForDeliveredFiles both build it here, so their keys
// agree.
std::string Key(const std::string& serviceId, const std::string& purposeId) { return serviceId + "\n" + purposeId; }

} // namespace

TCloudSimulator::TCloudSimulator(std::string passphrase, std::string legacyPassphrase)
    : FPassphrase(std::move(passphrase)) {
    // The interface is registered before any envelope or service and unregistered in the
    // destructor only after the TCP server is gone.
    RegisterHVCloudLibIntf();
    FServer.AddEnvelope(CloudCommunicationEndpointIncludeSharedConsts().AESEnvelopeMarker, FPassphrase);
    FServer.AddEnvelope(CloudLegacyEnvelopeMarker, legacyPassphrase);
    RegisterServices();
    // Created only after RegisterServices, so every service exists before the listener does.
    FTcp = std::make_unique<TROTCPServer>(FServer, false);
}

// FClosing is set under the lock and then broadcast, so a call waiting in WaitWhileFrozen or
// holding a confirmation returns at once rather than after its 60 second bound.
TCloudSimulator::~TCloudSimulator() {
    {
        std::lock_guard lock(FLock);
        FClosing = true;
    }
    FThawed.notify_all();
    // The listener stops before it is destroyed and before the interface is unregistered, since
    // its threads run the handlers.
    FTcp->Stop();
    FTcp.reset();
    UnregisterHVCloudLibIntf();
}

void TCloudSimulator::AddAccount(const TAccount& account) {
    std::lock_guard lock(FLock);
    FAccounts.push_back(account);
}

void TCloudSimulator::AddData(const TData& data) {
    std::lock_guard lock(FLock);
    FWaiting.push_back(data);
}

void TCloudSimulator::AddDelivery(const std::string& serviceId, const std::string& purposeId,
                                  const TDelivery& delivery) {
    std::lock_guard lock(FLock);
    // A multimap keeps duplicates: several deliveries for one service and purpose are all
    // reported, in the order they were added.
    FDeliveries.emplace(Key(serviceId, purposeId), delivery);
}

void TCloudSimulator::ForgetSessions() {
    std::lock_guard lock(FLock);
    // Only sessions opened through this simulator's Login are removed; the set is then emptied.
    for (const TGUID& client : FLoggedIn)
        FServer.Sessions().Remove(client);
    FLoggedIn.clear();
}

void TCloudSimulator::Freeze() {
    std::lock_guard lock(FLock);
    FFrozen = true;
}

void TCloudSimulator::Thaw() {
    {
        std::lock_guard lock(FLock);
        FFrozen = false;
    }
    FThawed.notify_all();
}

void TCloudSimulator::HoldConfirmations(bool takenOnRelease) {
    std::lock_guard lock(FLock);
    FConfirmationsHeld = true;
    // The flag is read only when a held confirmation is released.
    FHeldTakenOnRelease = takenOnRelease;
}

void TCloudSimulator::ReleaseConfirmations() {
    {
        std::lock_guard lock(FLock);
        FConfirmationsHeld = false;
    }
    FThawed.notify_all();
}

void TCloudSimulator::WaitWhileFrozen() {
    std::unique_lock lock(FLock);
    // The wait is bounded at 60 seconds: past that a call goes on even while still frozen.
    FThawed.wait_for(lock, std::chrono::seconds(60), [this] { return !FFrozen || FClosing; });
}

void TCloudSimulator::Log(const std::string& line) {
    std::lock_guard lock(FLock);
    FCalls.push_back(line);
}

std::vector<std::string> TCloudSimulator::Calls() const {
    std::lock_guard lock(FLock);
    return FCalls;
}

std::vector<std::string> TCloudSimulator::Confirmed() const {
    std::lock_guard lock(FLock);
    return FConfirmed;
}

std::vector<TCloudSimulator::TAdded> TCloudSimulator::Added() const {
    std::lock_guard lock(FLock);
    return FAdded;
}

std::vector<std::pair<std::string, std::string>> TCloudSimulator::Prescriptions() const {
    std::lock_guard lock(FLock);
    return FPrescriptions;
}

void TCloudSimulator::RegisterServices() {
    auto login = std::make_shared<TROServiceImplementation>("CloudLoginSvc");
    login->Method("Login", [this](TROServerCall& call) {
        WaitWhileFrozen();
        const std::string customer = call.Request().ReadUnicodeString("CustomerID");
        const std::string verification = call.Request().ReadUnicodeString("VerificationID");
        const std::string password = call.Request().ReadUnicodeString("Password");
        const std::string apiId = call.Request().ReadUnicodeString("APIID");
        Log("CloudLoginSvc.Login " + customer + " " + verification + " " + apiId);
        // Checked before the accounts, so this raises even for valid credentials.
        if (LoginRaises)
            throw ECloudLoginNotValidated("Login not validated for customer " + customer);
        bool valid = false;
        {
            std::lock_guard lock(FLock);
            // Valid when any account matches customer, verification and password and the APIID
            // equals the cloud's constant.
            for (const TAccount& a : FAccounts)
                valid = valid || (a.CustomerID == customer && a.VerificationID == verification &&
                                  a.Password == password && apiId == HalvaneCloudConsts().APIID);
        }
        valid = valid && !LoginAnswersFalse;
        // With SessionEndsAfterLogin the call still answers True but opens no session, so the next
        // session-bound call asks for a login again.
        if (valid && !SessionEndsAfterLogin) {
            FServer.Sessions().Create(call.ClientID());
            std::lock_guard lock(FLock);
            FLoggedIn.insert(call.ClientID());
        }
        call.Response().WriteBoolean("Result", valid);
    });
    FServer.RegisterService(login);

    // needsSession makes every method here require a session from Login.
    auto data = std::make_shared<TROServiceImplementation>("CloudDataAggregatorSvc", /*needsSession=*/true);
    data->Method("CheckForData", [this](TROServerCall& call) {
        WaitWhileFrozen();
        const std::string service = call.Request().ReadUnicodeString("ServiceID");
        const std::string purpose = call.Request().ReadUnicodeString("PurposeID");
        Log("CloudDataAggregatorSvc.CheckForData " + service + " " + purpose);
        TCloudDataAggregatedList list;
        {
            std::lock_guard lock(FLock);
            // Lists every waiting item for this service and purpose, including ones already
            // fetched but not yet confirmed; FileSize is the byte count narrowed to int32.
            for (const TData& d : FWaiting)
                if (d.ServiceID == service && d.PurposeID == purpose) {
                    TCloudDataAggregated& item = list.Add();
                    item.DataID = d.DataID;
                    item.ServiceID = d.ServiceID;
                    item.PurposeID = d.PurposeID;
                    item.FormatID = d.FormatID;
                    item.OriginalFilename = d.OriginalFilename;
                    item.FileSize = static_cast<int32_t>(d.Bytes.size());
                }
        }
        call.Response().WriteArray("Result", &list);
    });
    data->Method("GetData", [this](TROServerCall& call) {
        WaitWhileFrozen();
        const std::string id = call.Request().ReadUnicodeString("DataID");
        Log("CloudDataAggregatorSvc.GetData " + id);
        std::unique_ptr<TROBinaryMemoryStream> bytes;
        {
            std::lock_guard lock(FLock);
            // The loop runs to the end, so with a repeated DataID the last match is returned.
            for (const TData& d : FWaiting)
                if (d.DataID == id)
                    bytes = std::make_unique<TROBinaryMemoryStream>(d.Bytes);
        }
        if (!bytes)
            throw EROServerException("No data with the identifier " + id);
        call.Response().WriteBinary("Result", bytes.get());
    });
    data->Method("ReceivedDataSuccessfully", [this](TROServerCall& call) {
        WaitWhileFrozen();
        const std::string id = call.Request().ReadUnicodeString("DataID");
        {
            std::unique_lock lock(FLock);
            // The lock is already held here, so the line goes straight into FCalls; Log would lock
            // FLock again.
            if (FConfirmationsHeld) {
                FCalls.push_back("CloudDataAggregatorSvc.ReceivedDataSuccessfully held " + id);
                // Waits until released, closing or 60 seconds pass; it then raises unless
                // takenOnRelease was set and the simulator is not closing.
                FThawed.wait_for(lock, std::chrono::seconds(60),
                                 [this] { return !FConfirmationsHeld || FClosing; });
                if (!FHeldTakenOnRelease || FClosing)
                    throw EROServerException("The confirmation of " + id + " was dropped");
            }
        }
        // Logged after the lock is released, because Log takes FLock itself.
        Log("CloudDataAggregatorSvc.ReceivedDataSuccessfully " + id);
        {
            std::lock_guard lock(FLock);
            FConfirmed.push_back(id);
            // Every waiting item with this DataID is removed, so CheckForData stops listing it; an
            // unknown DataID is still recorded as confirmed.
            std::erase_if(FWaiting, [&](const TData& d) { return d.DataID == id; });
        }
        // The confirmation is recorded before the call fails, so a test sees it taken while the
        // client sees an error.
        if (ConfirmationAnswersLost)
            throw EROServerException("The answer to the confirmation of " + id + " was lost");
    });
    data->Method("AddData", [this](TROServerCall& call) {
        WaitWhileFrozen();
        auto info = call.Request().ReadStruct<TCloudDataAggregatedAdd>("Info");
        // ReadStruct can yield no Info; that call raises.
        if (!info)
            throw EROServerException("AddData without Info");
        Log("CloudDataAggregatorSvc.AddData " + info->OriginalFileName);
        // Bytes stays empty when the request carries no file data.
        TAdded added{info->ServiceID, info->PurposeID, info->DestinationID, info->FormatID, info->OriginalFileName,
                     info->FileDataOrNull() ? info->FileDataOrNull()->Bytes() : std::string()};
        std::lock_guard lock(FLock);
        FAdded.push_back(std::move(added));
    });
    data->Method("CheckForDeliveredFiles", [this](TROServerCall& call) {
        WaitWhileFrozen();
        const std::string service = call.Request().ReadUnicodeString("ServiceID");
        const std::string purpose = call.Request().ReadUnicodeString("PurposeID");
        Log("CloudDataAggregatorSvc.CheckForDeliveredFiles " + service + " " + purpose);
        TCloudDataAggregatedDeliveryReportList list;
        {
            std::lock_guard lock(FLock);
            // equal_range yields every delivery stored under this key, none if there are none.
            auto [from, to] = FDeliveries.equal_range(Key(service, purpose));
            for (auto it = from; it != to; ++it) {
                TCloudDataAggregatedDeliveryReport& r = list.Add();
                r.DataID = it->second.DataID;
                r.EDIFileID = it->second.EDIFileID;
                r.DeliveredDateTime = it->second.DeliveredDateTime;
            }
        }
        call.Response().WriteArray("Result", &list);
    });
    FServer.RegisterService(data);

    auto feeds = std::make_shared<TROServiceImplementation>("ProductFeedCheckSvc", /*needsSession=*/true);
    // Only recorded; the answer carries no result.
    feeds->Method("GetFeedSuccessful", [this](TROServerCall& call) {
        WaitWhileFrozen();
        const std::string id = call.Request().ReadUnicodeString("ProductFeedID");
        Log("ProductFeedCheckSvc.GetFeedSuccessful " + id);
    });
    FServer.RegisterService(feeds);

    // eRxSvc is registered without needsSession, so SendRx needs no login.
    auto erx = std::make_shared<TROServiceImplementation>("eRxSvc");
    erx->Method("SendRx", [this](TROServerCall& call) {
        WaitWhileFrozen();
        const std::string customer = call.Request().ReadUnicodeString("CustomerID");
        const std::string ncpdp = call.Request().ReadUnicodeString("NCPDPData");
        Log("eRxSvc.SendRx " + customer);
        std::lock_guard lock(FLock);
        // Stored as a pair of customer and the NCPDP text.
        FPrescriptions.emplace_back(customer, ncpdp);
    });
    FServer.RegisterService(erx);
}

} // namespace hv
