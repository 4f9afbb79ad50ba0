// Server exceptions recreated as their own classes (with their fields and the two message forms), and every
// event of the contract carried from its writer through its invoker to a handler; unknown events are ignored.
#include "contract/ServerContract.h"

#include <gtest/gtest.h>

#include <functional>

using namespace hv;

namespace {

// Each test runs with the contract registered and removes it afterwards, so the registry lookups
// behind exception recreation and event delivery only see the contract for the length of one test.
class ContractExceptionsEventsTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterServerContract(); }
    void TearDown() override { UnregisterServerContract(); }
};

// What a client gets from an exception answer: the server's exception body recreated by class name.
std::unique_ptr<EROException> RoundTrip(const std::exception& serverSide) {
    // TROServer::ExceptionBody builds the answer body the server would send for this exception.
    // ROCreateServerException then reads it back under default limits and picks the client class
    // by the class name carried in that body.
    return ROCreateServerException(TROServer::ExceptionBody(serverSide), TROLimits{});
}

// Three checks are made: the object is of class E, its message is the server message behind a
// fixed prefix (for example "not available" becomes "An exception was raised on the server: not
// available"), and Raise throws it as E.
template <class E> void ExpectRecreatedAs(const EROException& serverSide) {
    auto e = RoundTrip(serverSide);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(dynamic_cast<E*>(e.get()), nullptr) << serverSide.ClassName() << " became " << e->ClassName();
    EXPECT_EQ(e->Message(), "An exception was raised on the server: " + serverSide.Message());
    // Raised as its own class, so code catches it by class.
    try {
        // Catching E returns at once and passes. Any other thrown type, or no throw at all, falls
        // through to the failure below.
        e->Raise();
    } catch (const E&) {
        return;
    } catch (...) {
    }
    ADD_FAILURE() << "not caught as " << serverSide.ClassName();
}

} // namespace

// One case for each exception class of the contract. ETarvikFieldValidationErrors takes an error
// list, here null. ETarvikServerUnavailable and ETarvikInvalidSearchCriteria take a second string
// that becomes their Msg field.
TEST_F(ContractExceptionsEventsTest, EveryFrameworkExceptionIsRecreatedAsItsClass) {
    ExpectRecreatedAs<ETarvikServerNotAvailable>(ETarvikServerNotAvailable("not available"));
    ExpectRecreatedAs<ETarvikServerVersionMismatch>(ETarvikServerVersionMismatch("version"));
    ExpectRecreatedAs<ETarvikServerIncorrectPassword>(ETarvikServerIncorrectPassword("password"));
    ExpectRecreatedAs<ETarvikServerEncryptionRequired>(ETarvikServerEncryptionRequired("encryption"));
    ExpectRecreatedAs<ETarvikFieldValidationErrors>(ETarvikFieldValidationErrors("fields", nullptr));
    ExpectRecreatedAs<ETarvikServerUnavailable>(ETarvikServerUnavailable("down", "later"));
    ExpectRecreatedAs<ETarvikPermissionDenied>(ETarvikPermissionDenied("denied"));
    ExpectRecreatedAs<ETarvikDatabaseConnectError>(ETarvikDatabaseConnectError("database"));
    ExpectRecreatedAs<ETarvikClientNotValidated>(ETarvikClientNotValidated("not validated"));
    ExpectRecreatedAs<ETarvikInvalidSearchCriteria>(ETarvikInvalidSearchCriteria("criteria", "bad"));
    ExpectRecreatedAs<ETarvikClientUpdateUnavailable>(ETarvikClientUpdateUnavailable("no update"));
}

// Checks that the fields of an exception survive the round trip as well as its class, in item
// order and with every member of each item.
TEST_F(ContractExceptionsEventsTest, ExceptionFieldsTravel) {
    auto errors = std::make_shared<TTarvikFieldValidationErrors>();
    errors->Add().FieldName = "Name";
    errors->ItemAt(0)->ErrorMsg = "must not be empty";
    errors->Add().FieldName = "Code";
    // ErrorMsg is an AnsiString member, so this checks that the same UTF-8 bytes come back after
    // conversion in both directions.
    errors->ItemAt(1)->ErrorMsg = "too long \xC3\xA9"; // é travels as one byte of the code page
    auto e = RoundTrip(ETarvikFieldValidationErrors("Invalid", errors));
    auto* fv = dynamic_cast<ETarvikFieldValidationErrors*>(e.get());
    ASSERT_NE(fv, nullptr);
    ASSERT_EQ(fv->Errors().Count(), 2);
    EXPECT_EQ(fv->Errors().ItemAt(0)->FieldName, "Name");
    EXPECT_EQ(fv->Errors().ItemAt(0)->ErrorMsg, "must not be empty");
    EXPECT_EQ(fv->Errors().ItemAt(1)->FieldName, "Code");
    EXPECT_EQ(fv->Errors().ItemAt(1)->ErrorMsg, "too long \xC3\xA9");

    // Only the first argument goes into Message behind the prefix. The second argument, "Later",
    // comes back separately in Msg.
    auto su = RoundTrip(ETarvikServerUnavailable("Down", "Later"));
    ASSERT_NE(dynamic_cast<ETarvikServerUnavailable*>(su.get()), nullptr);
    EXPECT_EQ(su->Message(), "An exception was raised on the server: Down");
    EXPECT_EQ(dynamic_cast<ETarvikServerUnavailable&>(*su).Msg, "Later");

    // This class's Msg is a UnicodeString member, unlike the AnsiString Msg of
    // ETarvikServerUnavailable.
    auto sc =
        RoundTrip(ETarvikInvalidSearchCriteria("Bad", "\xE2\x82\xAC sign")); // UTF-16 keeps the euro sign
    EXPECT_EQ(dynamic_cast<ETarvikInvalidSearchCriteria&>(*sc).Msg, "\xE2\x82\xAC sign");
}

// A local class that the registry does not know. The client falls back to
// EROUnregisteredServerException, whose message also names the server-side type.
TEST_F(ContractExceptionsEventsTest, UnregisteredClassGivesTheGenericServerException) {
    class EOnlyOnTheServer : public EROException {
    public:
        using EROException::EROException;
        // The class name in the body comes from ClassName and not from the C++ type, so this name
        // decides the lookup.
        const char* ClassName() const noexcept override { return "ETarvikSomethingNew"; }
    };
    auto e = RoundTrip(EOnlyOnTheServer("odd"));
    EXPECT_NE(dynamic_cast<EROUnregisteredServerException*>(e.get()), nullptr);
    EXPECT_EQ(e->Message(), "An exception of type ETarvikSomethingNew was raised on the server: odd");
}

namespace {

// One handler for every event interface of the contract; records what reached it.
struct TAllEvents : IEDIClientEvt,
                    IEDIClientActionEvt,
                    ITarvikGeneralServerEvt,
                    ITarvikNotificationsEvt,
                    ITarvikGeneralUserEvt,
                    ITarvikGeneralDataEvt {
    // Each handler method appends one line made of the event name and its arguments. Comparing the
    // whole vector proves that exactly one event arrived, and with which values.
    std::vector<std::string> Seen;
    void ActionReady(const std::string& id) override { Seen.push_back("ActionReady " + id); }
    void FireAllProfilesNow() override { Seen.push_back("FireAllProfilesNow"); }
    void ConfigurationChanged() override { Seen.push_back("ConfigurationChanged"); }
    // ActionState is printed as its integer, so asProcessing shows up as the trailing 1 in
    // "ActionStatusChanged A1 half 50 1".
    void ActionStatusChanged(const TEDIClientActionStatus& s) override {
        Seen.push_back("ActionStatusChanged " + s.ActionID + " " + s.StatusMsg + " " +
                       std::to_string(s.Progress) + " " + std::to_string(int(s.ActionState)));
    }
    void ServerShutdownWarning(int32_t minutes) override {
        Seen.push_back("ServerShutdownWarning " + std::to_string(minutes));
    }
    void ServerShutdownNow() override { Seen.push_back("ServerShutdownNow"); }
    void ServerShutdownCanceled() override { Seen.push_back("ServerShutdownCanceled"); }
    void ServerShutdownInitiated() override { Seen.push_back("ServerShutdownInitiated"); }
    void NotificationAdded(const TTarvikNotification& n) override {
        Seen.push_back("NotificationAdded " + n.NotificationID);
    }
    void NotificationUpdated(const TTarvikNotification& n) override {
        Seen.push_back("NotificationUpdated " + n.NotificationMessage);
    }
    void NotificationViewed(const std::string& id) override { Seen.push_back("NotificationViewed " + id); }
    void BroadcastMessage(const std::string& msg) override { Seen.push_back("BroadcastMessage " + msg); }
    void ForceLogout() override { Seen.push_back("ForceLogout"); }
    // Reading through RelatedDataIDListOrNull lets an absent list count as 0 without creating one.
    void DataChangeEvent(const TTarvikDataChangeInfo& i) override {
        Seen.push_back(
            "DataChangeEvent " + i.DataID + " " +
            std::to_string(i.RelatedDataIDListOrNull() ? i.RelatedDataIDListOrNull()->Count() : 0));
    }
};

// What the client's receiver does with an event body: the invoker of its interface runs "Invoke_" + name.
bool Deliver(const std::string& body, IROInterface& handler) {
    // The interface name and then the event name are read in the order in which event writers put
    // them at the front of the body.
    TROSerializer r(body, TROLimits{});
    std::string iface = r.ReadName();
    std::string name = r.ReadName();
    // An interface missing from the registry gives an empty factory, and the delivery reports
    // false without touching the handler.
    TROEventInvokerFactory factory = RORegistry().FindEventInvoker(iface);
    if (!factory)
        return false;
    // Invoke returns false for an event name its interface lacks. Only when it ran is the reader
    // required to be at its end, which catches a body carrying more arguments than the invoker
    // read.
    bool ran = factory()->Invoke(name, r, handler);
    if (ran)
        r.ExpectEnd();
    return ran;
}

} // namespace

// One value of each record argument is built up front, then every event writer of the contract is
// paired with the single line its handler should record.
TEST_F(ContractExceptionsEventsTest, EveryEventReachesItsHandler) {
    TEDIClientActionStatus status;
    status.ActionID = "A1";
    status.StatusMsg = "half";
    status.Progress = 50;
    status.ActionState = TEDIClientActionState::asProcessing;
    TTarvikNotification n;
    n.NotificationID = "N1";
    n.NotificationMessage = "hello";
    TTarvikDataChangeInfo info;
    info.DataID = "Patients";
    // RelatedDataIDList() gives a list to add to, and the one item added is why the expected line
    // ends in 1.
    info.RelatedDataIDList().Add().DataID = "Visits";

    struct TCase {
        std::string Body;
        const char* Expected;
    };
    const TCase cases[] = {
        {TEDIClientEvt_Writer::ActionReady("P7"), "ActionReady P7"},
        {TEDIClientEvt_Writer::FireAllProfilesNow(), "FireAllProfilesNow"},
        {TEDIClientEvt_Writer::ConfigurationChanged(), "ConfigurationChanged"},
        {TEDIClientActionEvt_Writer::ActionStatusChanged(status), "ActionStatusChanged A1 half 50 1"},
        {TTarvikGeneralServerEvt_Writer::ServerShutdownWarning(0), "ServerShutdownWarning 0"},
        {TTarvikGeneralServerEvt_Writer::ServerShutdownWarning(-5), "ServerShutdownWarning -5"},
        {TTarvikGeneralServerEvt_Writer::ServerShutdownNow(), "ServerShutdownNow"},
        {TTarvikGeneralServerEvt_Writer::ServerShutdownCanceled(), "ServerShutdownCanceled"},
        {TTarvikGeneralServerEvt_Writer::ServerShutdownInitiated(), "ServerShutdownInitiated"},
        {TTarvikNotificationsEvt_Writer::NotificationAdded(n), "NotificationAdded N1"},
        {TTarvikNotificationsEvt_Writer::NotificationUpdated(n), "NotificationUpdated hello"},
        {TTarvikNotificationsEvt_Writer::NotificationViewed("N1"), "NotificationViewed N1"},
        {TTarvikGeneralUserEvt_Writer::BroadcastMessage("Lunch"), "BroadcastMessage Lunch"},
        {TTarvikGeneralUserEvt_Writer::ForceLogout(), "ForceLogout"},
        {TTarvikGeneralDataEvt_Writer::DataChangeEvent(info), "DataChangeEvent Patients 1"},
    };
    for (const auto& c : cases) {
        // A fresh handler for each case keeps Seen down to that case's event.
        TAllEvents handler;
        EXPECT_TRUE(Deliver(c.Body, handler)) << c.Expected;
        EXPECT_EQ(handler.Seen, std::vector<std::string>{c.Expected});
    }
}

// "edicliEntevt" and "fireallprofilesnow" still reach EDIClientEvt and FireAllProfilesNow, because
// both names are matched without regard to case. An unknown event on a known interface and an
// unknown interface both return false.
TEST_F(ContractExceptionsEventsTest, EventNamesCompareWithoutCaseAndUnknownOnesAreIgnored) {
    TAllEvents handler;
    EXPECT_TRUE(Deliver(TROEventWriter("edicliEntevt", "fireallprofilesnow").Finish(), handler));
    EXPECT_FALSE(Deliver(TROEventWriter("EDIClientEvt", "NoSuchEvent").Finish(), handler));
    EXPECT_FALSE(Deliver(TROEventWriter("TarvikGeneralServerEvt", "ServerRebooted").Finish(), handler));
    EXPECT_FALSE(Deliver(TROEventWriter("NoSuchEvt", "FireAllProfilesNow").Finish(), handler));
    // Only the first delivery ran a handler method. The rejected ones record nothing.
    EXPECT_EQ(handler.Seen, std::vector<std::string>{"FireAllProfilesNow"});
}

// The handler implements only IEDIClientEvt. The invoker for TarvikGeneralServerEvt throws
// EROInterfaceNotSupported instead of returning false, so a handler lacking the interface is an
// error, not an ignored event.
TEST_F(ContractExceptionsEventsTest, HandlerWithoutTheInterfaceFailsTheInvoker) {
    struct TOnlyEDI : IEDIClientEvt {
        void ActionReady(const std::string&) override {}
        void FireAllProfilesNow() override {}
        void ConfigurationChanged() override {}
    } handler;
    EXPECT_THROW(Deliver(TTarvikGeneralServerEvt_Writer::ServerShutdownNow(), handler),
                 EROInterfaceNotSupported);
}
