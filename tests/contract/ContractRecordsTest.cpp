// Records, arrays and registrations of the server contract: every class's members in wire order with their
// kinds (typed here from the contract, not derived from the code), the lazy objects and copies that the
// client relies on, and what each binding unit registers.
#include "contract/ServerContract.h"
#include "rpc/ROLocalChannel.h"

#include <gtest/gtest.h>

using namespace hv;

namespace {

// Registers the contract before each test and unregisters it after, keeping the registration count
// balanced across tests.
class ContractTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterServerContract(); }
    void TearDown() override { UnregisterServerContract(); }
};

// Renders the members as "Name:Kind" joined by single spaces, in the order of info.WireOrder. For
// example, TTarvikDateNullable gives "IsNull:Boolean Value:DateTime".
std::string WireOrder(const TROTypeInfo& info) {
    std::string s;
    for (const TROFieldInfo* f : info.WireOrder)
        s += (s.empty() ? "" : " ") + f->Name + ":" + ROValueKindName(f->Kind);
    return s;
}

// Holds the type information by reference, as returned by each class's Info(), alongside the
// expected rendering.
struct TOrderCase {
    const TROTypeInfo& Info;
    const char* Expected;
};

} // namespace

// In every case here the expected order is alphabetical by member name. Inherited members are
// sorted in with the class's own, as in TTarvikDataChangeInfo, where ChangeType comes before the
// inherited DataID. The last three cases check the fields carried by exception classes.
TEST_F(ContractTest, EveryRecordTravelsInTheServersMemberOrder) {
    const TOrderCase cases[] = {
        {TEDIClient::Info(), "ComputerName:UnicodeString DatabaseName:UnicodeString "
                             "EDIClientPassword:UnicodeString EDIClientUnitID:UnicodeString"},
        {TEDIClientConfig::Info(), "CloudSettings:Record ProfileList:Array"},
        {TEDIClientCloudSettings::Info(),
         "CustomerID:UnicodeString Host:UnicodeString Password:UnicodeString "
         "Port:Integer VerificationID:UnicodeString"},
        {TEDIClientProfile::Info(),
         "EDIProfileID:UnicodeString EDIProfileInterval:Integer EDIProfileName:UnicodeString "
         "EDIProfileScript:UnicodeString EDIProfileTokenVals:UnicodeString EDIProfileType:UnicodeString "
         "ListenerPlugInID:UnicodeString ListenerPlugInOptions:UnicodeString"},
        {TEDIFile::Info(), "EDIFileCompressionType:UnicodeString EDIFileData:Binary EDIFileID:UnicodeString "
                           "EDIFileName:UnicodeString FormatID:UnicodeString"},
        {TEDIClientAction::Info(), "ActionID:UnicodeString EDIClaimProfileID:UnicodeString FileData:Binary"},
        {TEDIClientActionStatus::Info(),
         "ActionID:UnicodeString ActionState:Enumerated Progress:Integer StatusMsg:UnicodeString"},
        {TEDIOutgoingQueue::Info(), "Description:UnicodeString EDIOutgoingQueueTypeID:UnicodeString "
                                    "EDIProfileID:UnicodeString Items:Array"},
        {TEDIOutgoingQueueItem::Info(), "Description:UnicodeString EDIOutgoingQueueItemID:UnicodeString "
                                        "EDIOutgoingQueueItemTypeID:UnicodeString "
                                        "ErrorMsg:UnicodeString ValidationIssues:Array"},
        {TEDIValidationIssue::Info(),
         "DataTypeID:UnicodeString EDIItemValidationID:UnicodeString IntegerID:Integer "
         "StringID:UnicodeString ValidationErrorDesc:UnicodeString"},
        {TTarvikLoginRequest::Info(),
         "AppID:UnicodeString BandwidthType:Enumerated ComputerName:UnicodeString "
         "ConnectionName:UnicodeString "
         "LocationID:Integer Password:UnicodeString UserName:UnicodeString Version:UnicodeString"},
        {TTarvikCriteria::Info(), "Condition:Enumerated FieldName:AnsiString Value:Variant"},
        {TTarvikDays::Info(),
         "Friday:Boolean Monday:Boolean Saturday:Boolean Sunday:Boolean Thursday:Boolean "
         "Tuesday:Boolean Wednesday:Boolean"},
        {TTarvikDiscoverConnection::Info(), "ConnectionType:Enumerated Port:Integer"},
        {TTarvikFieldValidationError::Info(), "ErrorMsg:AnsiString FieldName:AnsiString"},
        {TTarvikParamCollItemRO::Info(),
         "ChoiceDescs:AnsiString ChoiceValues:AnsiString DisplayText:AnsiString EditMask:AnsiString "
         "Hidden:Boolean "
         "Hint:AnsiString ID:AnsiString ParamType:Enumerated Required:Boolean"},
        {TTarvikIDNamePair::Info(), "CustomData:UnicodeString ID:UnicodeString Name:UnicodeString"},
        {TTarvikDateNullable::Info(), "IsNull:Boolean Value:DateTime"},
        {TTarvikManagerSearch::Info(), "ShowAll:Boolean"},
        {TTarvikSelectDataRequest::Info(),
         "AlwaysLoadID:UnicodeString CustomData:UnicodeString DataID:UnicodeString "
         "DistinguishID:UnicodeString OptionalInclude:Enumerated"},
        {TTarvikSelectDataResult::Info(), "DataID:UnicodeString DataList:Array DistinguishID:UnicodeString"},
        {TTarvikDataChangeID::Info(), "DataID:UnicodeString ID:UnicodeString IsInteger:Boolean"},
        {TTarvikDataChangeInfo::Info(), "ChangeType:Enumerated DataID:UnicodeString ID:UnicodeString "
                                        "IsInteger:Boolean RelatedDataIDList:Array"},
        {TTarvikNotification::Info(),
         "CreatedDateTime:DateTime Data:UnicodeString NotificationID:UnicodeString "
         "NotificationMessage:UnicodeString "
         "NotificationType:Enumerated PlugInID:UnicodeString Transient:Boolean UpdatedDateTime:DateTime "
         "Viewed:Boolean"},
        {ETarvikFieldValidationErrors::Info(), "Errors:Array"},
        {ETarvikServerUnavailable::Info(), "Msg:AnsiString"},
        {ETarvikInvalidSearchCriteria::Info(), "Msg:UnicodeString"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WireOrder(c.Info), c.Expected) << c.Info.Name;
}

// Declaration order is a different list from wire order. The inherited TTarvikDataChangeID members
// DataID, ID and IsInteger come first, followed by the class's own members, and TEDIClientProfile
// keeps its declared, non-alphabetical order.
TEST_F(ContractTest, DeclarationOrderPutsInheritedMembersFirst) {
    EXPECT_EQ(TTarvikDataChangeInfo::Info().DeclarationOrderNames(),
              (std::vector<std::string>{"DataID", "ID", "IsInteger", "ChangeType", "RelatedDataIDList"}));
    EXPECT_EQ(TEDIClientProfile::Info().DeclarationOrderNames(),
              (std::vector<std::string>{"EDIProfileID", "EDIProfileName", "EDIProfileType",
                                        "EDIProfileScript", "EDIProfileTokenVals", "EDIProfileInterval",
                                        "ListenerPlugInID", "ListenerPlugInOptions"}));
}

// Fixes the exact bytes of a written record, so any change to member order, such as Port going
// before Password, changes the output.
TEST_F(ContractTest, CloudSettingsBytesPutPasswordBeforePort) {
    TEDIClientCloudSettings cs;
    cs.CustomerID = "C";
    cs.Host = "h";
    cs.Password = "p";
    cs.Port = 443;
    cs.VerificationID = "V";
    TROSerializer w;
    w.WriteStruct("CloudSettings", &cs, TEDIClientCloudSettings::Info());
    // The length, 2+23+6+6+6+4+6 = 53 bytes, is passed explicitly because the literal contains
    // zero bytes, which would otherwise end the string early.
    const std::string expected("\x01\x17TEDIClientCloudSettings"
                               "\x01\x00\x00\x00"
                               "C\x00"
                               "\x01\x00\x00\x00"
                               "h\x00"
                               "\x01\x00\x00\x00"
                               "p\x00"
                               "\xBB\x01\x00\x00"
                               "\x01\x00\x00\x00"
                               "V\x00",
                               2 + 23 + 6 + 6 + 6 + 4 + 6);
    EXPECT_EQ(w.Data(), expected);
}

// Reading a configuration whose members are absent gives a null ProfileListOrNull. ProfileList()
// still returns an empty list, and CloudSettings() returns a record with default values.
TEST_F(ContractTest, ConfigurationWithoutProfileListReadsAsEmptyList) {
    // A configuration written by a peer that sends no profile list (absent array) and no cloud settings.
    TROSerializer w;
    // The writes follow the layout ReadStruct expects: a presence flag, the class name, then one
    // flag for each member in wire order, CloudSettings before ProfileList.
    w.WriteBoolean("present", true);
    w.WriteName("TEDIClientConfig");
    w.WriteBoolean("CloudSettings absent", false);
    w.WriteBoolean("ProfileList absent", false);
    std::string data = w.TakeData();
    TROSerializer r(data, TROLimits{});
    auto config = r.ReadStruct<TEDIClientConfig>("Result");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->ProfileListOrNull(), nullptr);
    EXPECT_EQ(config->ProfileList().Count(), 0);
    EXPECT_EQ(config->CloudSettings().Host, "");
    EXPECT_EQ(config->CloudSettings().Port, 0);
}

// A file item with no data block is written and read back. The result has a data block, though
// empty, so the absent block goes on the wire as an empty one.
TEST_F(ContractTest, FileWithoutDataStillSendsAnEmptyBlock) {
    TEDIFiles files;
    TEDIFile& f = files.Add();
    f.EDIFileID = "ID";
    EXPECT_EQ(f.EDIFileDataOrNull(), nullptr);
    TROSerializer w;
    w.WriteArray("EDIFiles", &files);
    std::string data = w.TakeData();
    TROSerializer r(data, TROLimits{});
    auto back = r.ReadArray<TEDIFiles>("EDIFiles");
    ASSERT_EQ(back->Count(), 1);
    ASSERT_NE(back->ItemAt(0)->EDIFileDataOrNull(), nullptr);
    EXPECT_EQ(back->ItemAt(0)->EDIFileData().Size(), 0u);
}

// Assign makes a deep copy. The copied array item is a different object, and a later change to the
// source item does not show in the copy.
TEST_F(ContractTest, AssignCopiesNestedObjectsNotReferences) {
    TTarvikSelectDataResult src;
    src.DataID = "D";
    src.DataList().Add().Name = "one";
    TTarvikSelectDataResult copy;
    copy.Assign(src);
    ASSERT_EQ(copy.DataList().Count(), 1);
    EXPECT_NE(copy.DataList().ItemAt(0), src.DataList().ItemAt(0));
    src.DataList().ItemAt(0)->Name = "changed";
    EXPECT_EQ(copy.DataList().ItemAt(0)->Name, "one");

    TEDIFile file;
    file.EDIFileName = "a.txt";
    file.EDIFileData().Write("bytes");
    TEDIFile fileCopy;
    fileCopy.Assign(file);
    // Clearing the source's data after Assign leaves the copy's bytes in place, so the binary
    // block was copied and not shared.
    file.EDIFileData().Clear();
    EXPECT_EQ(fileCopy.EDIFileName, "a.txt");
    EXPECT_EQ(fileCopy.EDIFileData().Bytes(), "bytes");

    // A nested record and a nested array are both copied by Assign on the configuration.
    TEDIClientConfig config;
    config.CloudSettings().Host = "cloud";
    config.ProfileList().Add().EDIProfileID = "P1";
    TEDIClientConfig configCopy;
    configCopy.Assign(config);
    EXPECT_EQ(configCopy.CloudSettings().Host, "cloud");
    ASSERT_EQ(configCopy.ProfileList().Count(), 1);
    EXPECT_EQ(configCopy.ProfileList().ItemAt(0)->EDIProfileID, "P1");

    TEDIClient unrelated;
    unrelated.EDIClientUnitID = "U";
    TEDIFile untouched;
    untouched.EDIFileName = "keep";
    untouched.Assign(unrelated); // another record class copies nothing
    EXPECT_EQ(untouched.EDIFileName, "keep");
}

// A list whose item type is the base TTarvikDataChangeID holds a derived TTarvikDataChangeInfo.
// After the round trip the reader has created the derived class, keeping ChangeType, rather than
// the declared item type.
TEST_F(ContractTest, DerivedItemsStayDerivedThroughTheWire) {
    TTarvikDataChangeIDList list;
    auto info = std::make_unique<TTarvikDataChangeInfo>();
    info->DataID = "D";
    info->ChangeType = TTarvikGeneralDataChangeType::gdctDeleted;
    list.Add(std::move(info));
    TROSerializer w;
    w.WriteArray("List", &list);
    std::string data = w.TakeData();
    TROSerializer r(data, TROLimits{});
    auto back = r.ReadArray<TTarvikDataChangeIDList>("List");
    auto* derived = dynamic_cast<TTarvikDataChangeInfo*>(back->ItemAt(0));
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->ChangeType, TTarvikGeneralDataChangeType::gdctDeleted);
}

TEST_F(ContractTest, ValueArraysOfTheContract) {
    TTarvikStringArray strings;
    strings.Add("a");
    EXPECT_EQ(strings.GetIndex("", TROVariant(std::string("a"))), -1);
    TTarvikIntegerArray ints;
    // Resize fills the new slots with 0, so the last of three reads 0.
    ints.Resize(3);
    EXPECT_EQ(ints.ItemAt(2), 0);
    TTarvikTmpFileStorageFiles files;
    files.Add("F1");
    files.Add("F2");
    // Delete(1) removes the second item, leaving only "F1" at index 0.
    files.Delete(1);
    EXPECT_EQ(files.Count(), 1);
    EXPECT_EQ(files.ItemAt(0), "F1");
    // TTarvikTmpFileStorageFiles holds AnsiString values.
    EXPECT_EQ(files.GetItemType(), TROValueKind::AnsiString);
    try {
        // Index 1 is past the single remaining item, so ItemAt throws an EROException whose text
        // names the index. FAIL is reached only if it does not throw.
        files.ItemAt(1);
        FAIL();
    } catch (const EROException& e) {
        EXPECT_STREQ(e.what(), "Array index out of bounds (1).");
    }
}

// Every record and array class of the contract must be findable by name once the contract is
// registered.
TEST_F(ContractTest, StartUpRegistersEveryClassByName) {
    TRORegistry& r = RORegistry();
    for (const char* name : {"TEDIFile",
                             "TEDIClientProfile",
                             "TEDIClient",
                             "TEDIClientAction",
                             "TEDIClientActionStatus",
                             "TEDIOutgoingQueue",
                             "TEDIOutgoingQueueItem",
                             "TEDIValidationIssue",
                             "TEDIClientConfig",
                             "TEDIClientCloudSettings",
                             "TEDIClientProfileList",
                             "TEDIFiles",
                             "TEDIOutgoingQueueItems",
                             "TEDIOutgoingQueues",
                             "TEDIValidationIssues",
                             "TTarvikLoginRequest",
                             "TTarvikCriteria",
                             "TTarvikDays",
                             "TTarvikDiscoverConnection",
                             "TTarvikFieldValidationError",
                             "TTarvikParamCollItemRO",
                             "TTarvikIDNamePair",
                             "TTarvikDateNullable",
                             "TTarvikManagerSearch",
                             "TTarvikSelectDataRequest",
                             "TTarvikSelectDataResult",
                             "TTarvikDataChangeInfo",
                             "TTarvikDataChangeID",
                             "TTarvikNotification",
                             "TTarvikCriteriaList",
                             "TTarvikDiscoverConnections",
                             "TTarvikFieldValidationErrors",
                             "TTarvikParamCollItemsRO",
                             "TTarvikIDNamePairList",
                             "TTarvikIntegerArray",
                             "TTarvikSelectDataResultList",
                             "TTarvikSelectDataRequestList",
                             "TTarvikDataChangeIDList",
                             "TTarvikStringArray",
                             "TTarvikNotificationList",
                             "TTarvikTmpFileStorageFiles"})
        EXPECT_NE(r.FindType(name), nullptr) << name;
    // Type lookup ignores case, so the lowercase name still finds TEDIFile.
    EXPECT_NE(r.FindType("tedifile"), nullptr); // names compare without case

    // Each exception class is registered by its name for recreation on the client.
    for (const char* name :
         {"ETarvikServerNotAvailable", "ETarvikServerVersionMismatch", "ETarvikServerIncorrectPassword",
          "ETarvikServerEncryptionRequired", "ETarvikFieldValidationErrors", "ETarvikServerUnavailable",
          "ETarvikPermissionDenied", "ETarvikDatabaseConnectError", "ETarvikClientNotValidated",
          "ETarvikInvalidSearchCriteria", "ETarvikClientUpdateUnavailable"})
        EXPECT_TRUE(r.FindException(name)) << name;

    // Event invokers are found by interface name without the leading I, which is the name an event
    // body carries.
    for (const char* name : {"EDIClientEvt", "EDIClientActionEvt", "TarvikNotificationsEvt",
                             "TarvikGeneralServerEvt", "TarvikGeneralUserEvt", "TarvikGeneralDataEvt"})
        EXPECT_TRUE(r.FindEventInvoker(name)) << name;
    // Event writers are registered by interface identifier.
    for (const TGUID& iid :
         {IEDIClientEvt::IID, IEDIClientActionEvt::IID, ITarvikNotificationsEvt::IID,
          ITarvikGeneralServerEvt::IID, ITarvikGeneralUserEvt::IID, ITarvikGeneralDataEvt::IID})
        EXPECT_TRUE(r.HasEventWriter(iid)) << GUIDToString(iid);
    // a writer interface carries its handler interface's identifier
    const std::pair<TGUID, TGUID> writers[] = {
        {ITarvikNotificationsEvt_Writer::IID, ITarvikNotificationsEvt::IID},
        {ITarvikGeneralServerEvt_Writer::IID, ITarvikGeneralServerEvt::IID},
        {ITarvikGeneralUserEvt_Writer::IID, ITarvikGeneralUserEvt::IID},
        {ITarvikGeneralDataEvt_Writer::IID, ITarvikGeneralDataEvt::IID}};
    // Each writer interface shares its handler's identifier, so the same identifier finds the
    // writer under either name.
    for (const auto& [writer, handler] : writers) {
        EXPECT_EQ(GUIDToString(writer), GUIDToString(handler));
        EXPECT_TRUE(r.HasEventWriter(writer)) << GUIDToString(writer);
    }

    // The enum keeps all eleven values in order, with ccIsNotNull last.
    const TROEnumInfo* e = r.FindEnum("TTarvikCriteriaCondition");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Values.size(), 11u);
    EXPECT_EQ(e->Values.back(), "ccIsNotNull");
    for (const char* name :
         {"TEDIClientActionState", "TEDIValidationIssueType", "TTarvikConnectionBandwidthType",
          "TTarvikCriteriaOperator", "TTarvikConnectionConnectionType", "TTarvikParamCollItemTypeRO",
          "TTarvikGeneralDataChangeType", "TTarvikManagerSearchActive", "TTarvikBoolean",
          "TTarvikSelectDataOptionalInclude", "TTarvikNotificationType"})
        EXPECT_NE(r.FindEnum(name), nullptr) << name;
}

// Asking a remote service component for each interface identifier must give a proxy named after
// the contract's service, not after the component.
TEST_F(ContractTest, ProxiesAreFoundByInterfaceIdentifier) {
    struct TProxyCase {
        TGUID IID;
        const char* Name;
    };
    const TProxyCase cases[] = {
        {IEDIClientSvc::IID, "EDIClientSvc"},
        {IEDIClientRegisterSvc::IID, "EDIClientRegisterSvc"},
        {ITarvikClientUpdateSvc::IID, "TarvikClientUpdateSvc"},
        {IClientUpdateSvc::IID, "ClientUpdateSvc"},
        {ITarvikServerToClientFileTransferQueueSvc::IID, "TarvikServerToClientFileTransferQueueSvc"},
        {ITarvikUpdServerToClientFileTransferQueueSvc::IID, "TarvikUpdServerToClientFileTransferQueueSvc"},
        {IServerToClientFileTransferQueueSvc::IID, "ServerToClientFileTransferQueueSvc"},
        {IUpdServerToClientFileTransferQueueSvc::IID, "UpdServerToClientFileTransferQueueSvc"},
        {ITarvikTmpFileStorageSvc::IID, "TarvikTmpFileStorageSvc"},
        {ITarvikEventSvc::IID, "TarvikEventSvc"},
        {ITarvikGeneralServerSvc::IID, "TarvikGeneralServerSvc"},
        {ITarvikSelectDataSvc::IID, "TarvikSelectDataSvc"},
    };
    TROServer server;
    auto channel = std::make_shared<TROLocalChannel>(server);
    auto message = std::make_shared<TROBinMessage>();
    // The component talks in-process through a local channel to a server object, using a binary
    // message.
    TRORemoteService component(message, channel, "EDIClientLoginSvc");
    for (const auto& c : cases) {
        auto proxy = std::dynamic_pointer_cast<TROProxy>(component.QueryInterface(c.IID));
        ASSERT_NE(proxy, nullptr) << c.Name;
        // The component's own service-name setting never reaches the wire.
        EXPECT_EQ(proxy->ServiceName(), c.Name);
    }
    // FindProxy returns a factory. Calling it with a message and a channel yields the proxy, here
    // a TTarvikSelectDataSvc_Proxy.
    EXPECT_NE(
        std::dynamic_pointer_cast<TTarvikSelectDataSvc_Proxy>(RORegistry().FindProxy(TGUID{
            0x06D4861C, 0x5AE0, 0x4FE4, {0xA5, 0x92, 0x9B, 0x1E, 0xD4, 0xA5, 0xF9, 0x79}})(message, channel)),
        nullptr);
    // A derived interface is served by the derived proxy, which is also its parent interface.
    auto update = component.Query<IClientUpdateSvc>();
    // The proxy returned for IClientUpdateSvc also casts to ITarvikClientUpdateSvc.
    EXPECT_NE(std::dynamic_pointer_cast<ITarvikClientUpdateSvc>(update), nullptr);
    // A name given to the proxy's constructor replaces the contract's default service name.
    TTarvikSelectDataSvc_Proxy named("OtherName", message, channel);
    EXPECT_EQ(named.ServiceName(), "OtherName");
}

// Registration is counted, so only the unregister that balances the last register removes the
// types, proxies and exceptions.
TEST_F(ContractTest, StartUpIsCountedPerUnit) {
    RegisterServerContract(); // a second start-up registers nothing again
    UnregisterServerContract();
    EXPECT_NE(RORegistry().FindType("TEDIFile"), nullptr); // still held by the fixture's start-up
    EXPECT_TRUE(RORegistry().FindProxy(IEDIClientSvc::IID));
    UnregisterServerContract();
    // The second unregister brings the count to zero and removes the type, the proxy and the
    // exception registrations together.
    EXPECT_EQ(RORegistry().FindType("TEDIFile"), nullptr);
    EXPECT_FALSE(RORegistry().FindProxy(IEDIClientSvc::IID));
    EXPECT_FALSE(RORegistry().FindException("ETarvikClientUpdateUnavailable"));
    RegisterServerContract(); // for TearDown
}
