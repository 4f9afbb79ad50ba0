/*
 * Supplies the pieces that TestTypes.h declares: field metadata for the test records, arrays and
 * exceptions, hand-written proxy methods, an event invoker, one-time registration, an in-process
 * test service, and hex helpers for byte-level tests. Each proxy method opens a TROCall, writes
 * its parameters into Request in order, calls Dispatch, and then reads results from the returned
 * serializer. The results are read in the same order and under the same names that the matching
 * handler in AddTestServices reads and writes them. RegisterTestTypes fills the registry that
 * readers use to resolve record class names, exception names, the proxy and the event invoker.
 */
#include "TestTypes.h"

#include <mutex>

namespace hv {
// There is one name per enumerator, listed in declaration order, so each name's position in the
// list equals the enumerator's value (tsNew 0, tsRunning 1, tsDone 2).
HV_RO_ENUM(rotest::TTestState, "tsNew", "tsRunning", "tsDone")
HV_RO_ENUM(rotest::TTarvikGeneralDataChangeType, "gdctAdded", "gdctEdited", "gdctDeleted")
} // namespace hv

namespace hv::rotest {

// Fields are listed in declaration order, which is the order strict mode writes them in; the
// default wire order sorts these names instead. TTarvikDataChangeInfo names TTarvikDataChangeID as
// its base, which merges the parent's fields into its own. Lazy members are bound to their private
// unique_ptr fields (for example FEDIFileData). RoAnsiField and RoDateTimeField pick the Ansi and
// date kinds for std::string and double members.
HV_RO_RECORD_INFO(TEDIClient, TROComplexType, RoField("EDIClientUnitID", &TEDIClient::EDIClientUnitID),
                  RoField("EDIClientPassword", &TEDIClient::EDIClientPassword),
                  RoField("DatabaseName", &TEDIClient::DatabaseName),
                  RoField("ComputerName", &TEDIClient::ComputerName))

HV_RO_RECORD_INFO(TEDIClientProfile, TROComplexType,
                  RoField("EDIProfileID", &TEDIClientProfile::EDIProfileID),
                  RoField("EDIProfileName", &TEDIClientProfile::EDIProfileName),
                  RoField("EDIProfileType", &TEDIClientProfile::EDIProfileType),
                  RoField("EDIProfileScript", &TEDIClientProfile::EDIProfileScript),
                  RoField("EDIProfileTokenVals", &TEDIClientProfile::EDIProfileTokenVals),
                  RoField("EDIProfileInterval", &TEDIClientProfile::EDIProfileInterval),
                  RoField("ListenerPlugInID", &TEDIClientProfile::ListenerPlugInID),
                  RoField("ListenerPlugInOptions", &TEDIClientProfile::ListenerPlugInOptions))
HV_RO_ARRAY_INFO(TEDIClientProfileList)

HV_RO_RECORD_INFO(TEDIFile, TROComplexType, RoField("EDIFileID", &TEDIFile::EDIFileID),
                  RoField("EDIFileName", &TEDIFile::EDIFileName), RoField("FormatID", &TEDIFile::FormatID),
                  RoField("EDIFileCompressionType", &TEDIFile::EDIFileCompressionType),
                  RoField("EDIFileData", &TEDIFile::FEDIFileData))
HV_RO_ARRAY_INFO(TEDIFiles)

HV_RO_RECORD_INFO(TEDIClientCloudSettings, TROComplexType, RoField("Host", &TEDIClientCloudSettings::Host),
                  RoField("Port", &TEDIClientCloudSettings::Port),
                  RoField("CustomerID", &TEDIClientCloudSettings::CustomerID),
                  RoField("VerificationID", &TEDIClientCloudSettings::VerificationID),
                  RoField("Password", &TEDIClientCloudSettings::Password))

HV_RO_RECORD_INFO(TEDIClientConfig, TROComplexType,
                  RoField("CloudSettings", &TEDIClientConfig::FCloudSettings),
                  RoField("ProfileList", &TEDIClientConfig::FProfileList))

HV_RO_RECORD_INFO(TTarvikDataChangeID, TROComplexType, RoField("DataID", &TTarvikDataChangeID::DataID),
                  RoField("ID", &TTarvikDataChangeID::ID),
                  RoField("IsInteger", &TTarvikDataChangeID::IsInteger))
HV_RO_ARRAY_INFO(TTarvikDataChangeIDList)
HV_RO_RECORD_INFO(TTarvikDataChangeInfo, TTarvikDataChangeID,
                  RoField("ChangeType", &TTarvikDataChangeInfo::ChangeType),
                  RoField("RelatedDataIDList", &TTarvikDataChangeInfo::FRelatedDataIDList))

HV_RO_RECORD_INFO(TAllKinds, TROComplexType, RoField("Text", &TAllKinds::Text),
                  RoAnsiField("Ansi", &TAllKinds::Ansi), RoField("Int", &TAllKinds::Int),
                  RoField("Big", &TAllKinds::Big), RoField("Flag", &TAllKinds::Flag),
                  RoField("State", &TAllKinds::State), RoDateTimeField("When", &TAllKinds::When),
                  RoField("Amount", &TAllKinds::Amount), RoField("Value", &TAllKinds::Value))

HV_RO_ARRAY_INFO(TTarvikStringArray)
HV_RO_ARRAY_INFO(TTarvikIntegerArray)
HV_RO_ARRAY_INFO(TTarvikTmpFileStorageFiles)

HV_RO_RECORD_INFO(TTarvikFieldValidationError, TROComplexType,
                  RoAnsiField("FieldName", &TTarvikFieldValidationError::FieldName),
                  RoAnsiField("ErrorMsg", &TTarvikFieldValidationError::ErrorMsg))
HV_RO_ARRAY_INFO(TTarvikFieldValidationErrors)

HV_RO_EXCEPTION_INFO(ETarvikServerUnavailable, RoAnsiField("Msg", &ETarvikServerUnavailable::Msg))
HV_RO_EXCEPTION_INFO(ETarvikFieldValidationErrors, RoField("Errors", &ETarvikFieldValidationErrors::FErrors))

void TTestSvc_Proxy::StillAlive() {
    // This call has no parameters and no result, so the serializer that Dispatch returns is
    // ignored.
    TROCall call(*this, "StillAlive");
    call.Dispatch();
}

bool TTestSvc_Proxy::RegisterClient(const TEDIClient& client) {
    TROCall call(*this, "RegisterClient");
    call.Request().WriteStruct("EDIClient", &client, TEDIClient::Info());
    // "Result" matches the name under which the RegisterClient handler writes its boolean.
    return call.Dispatch().ReadBoolean("Result");
}

std::string TTestSvc_Proxy::Echo(const std::string& text) {
    TROCall call(*this, "Echo");
    call.Request().WriteUnicodeString("Text", text);
    return call.Dispatch().ReadUnicodeString("Result");
}

std::unique_ptr<TEDIFiles> TTestSvc_Proxy::CheckForOutgoing(const std::string& profileID) {
    TROCall call(*this, "CheckForOutgoing");
    call.Request().WriteUnicodeString("EDIProfileID", profileID);
    // The result can be null: the server writes a null array when the profile ID is "absent".
    return call.Dispatch().ReadArray<TEDIFiles>("Result");
}

bool TTestSvc_Proxy::UpdateToProduct(const std::string& appID, std::string& fileID) {
    // fileID is cleared before anything is sent, so it is left empty if Dispatch throws.
    fileID.clear();
    TROCall call(*this, "UpdateToProduct");
    call.Request().WriteAnsiString("AppID", appID);
    TROSerializer& r = call.Dispatch();
    // The boolean is read before FileID because the UpdateToProduct handler writes them in that
    // order; reading them in another order would misparse the response.
    bool result = r.ReadBoolean("Result");
    fileID = r.ReadAnsiString("FileID");
    return result;
}

void TTestSvc_Proxy::ProcessFiles(const std::string& profileID, const TEDIFiles& files) {
    TROCall call(*this, "ProcessFiles");
    call.Request().WriteUnicodeString("EDIProfileID", profileID);
    // The profile ID goes first, since the ProcessFiles handler reads it before the array.
    call.Request().WriteArray("EDIFiles", &files);
    call.Dispatch();
}

// Maps each event name to a lambda that reads that event's parameters from the serializer and then
// calls the handler through its IGeneralServerEvt interface.
TGeneralServerEvt_Invoker::TGeneralServerEvt_Invoker()
    : TROEventInvoker({
          {"ServerShutdownWarning",
           [](TROSerializer& s, IROInterface& h) {
               // The parameter is read under the same name that FireEvent writes, "MinutesUntil".
               int32_t minutes = s.ReadInteger("MinutesUntil");
               RoHandler<IGeneralServerEvt>(h).ServerShutdownWarning(minutes);
           }},
          {"ServerShutdownNow",
           [](TROSerializer&, IROInterface& h) { RoHandler<IGeneralServerEvt>(h).ServerShutdownNow(); }},
          {"DataChangeEvent",
           [](TROSerializer& s, IROInterface& h) {
               auto info = s.ReadStruct<TTarvikDataChangeInfo>("Info");
               // A null Info record is replaced by an empty one, so the handler always receives a
               // reference to an object.
               if (!info)
                   info = std::make_unique<TTarvikDataChangeInfo>();
               RoHandler<IGeneralServerEvt>(h).DataChangeEvent(*info);
           }},
      }) {}

void RegisterTestTypes() {
    // call_once makes the registration happen a single time, even though each test's SetUp calls
    // this function, possibly from several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        TRORegistry& r = RORegistry();
        // Record classes and array classes are registered through the same RegisterType call.
        for (const TROTypeInfo* info :
             {&TEDIClient::Info(), &TEDIClientProfile::Info(), &TEDIFile::Info(),
              &TEDIClientCloudSettings::Info(), &TEDIClientConfig::Info(), &TTarvikDataChangeID::Info(),
              &TTarvikDataChangeInfo::Info(), &TAllKinds::Info(), &TTarvikFieldValidationError::Info(),
              &TEDIClientProfileList::Info(), &TEDIFiles::Info(), &TTarvikDataChangeIDList::Info(),
              &TTarvikStringArray::Info(), &TTarvikIntegerArray::Info(), &TTarvikTmpFileStorageFiles::Info(),
              &TTarvikFieldValidationErrors::Info()})
            r.RegisterType(*info);
        r.RegisterException("ETarvikServerUnavailable", RoExceptionFactory<ETarvikServerUnavailable>());
        r.RegisterException("ETarvikFieldValidationErrors",
                            RoExceptionFactory<ETarvikFieldValidationErrors>());
        // These two exception classes carry no fields of their own; they are registered by name so
        // that a client can rebuild them.
        r.RegisterException("ETarvikPermissionDenied", RoExceptionFactory<ETarvikPermissionDenied>());
        r.RegisterException("ETarvikClientUpdateUnavailable",
                            RoExceptionFactory<ETarvikClientUpdateUnavailable>());
        // The proxy factory is keyed by the interface's IID constant.
        r.RegisterProxy(ITestSvc::IID, RoProxyFactory<TTestSvc_Proxy>());
        // This name must equal the one that FireEvent passes to TROEventWriter, so that a
        // published event finds this invoker.
        r.RegisterEventInvoker("TarvikGeneralServerEvt",
                               [] { return std::make_unique<TGeneralServerEvt_Invoker>(); });
        r.RegisterEnum(TROEnumTraits<TTestState>::Info());
    });
}

// processFilesCalls may be null; when it is given, it counts each completed ProcessFiles call.
void AddTestServices(TROServer& server, std::atomic<int>* processFilesCalls) {
    auto svc = std::make_shared<TROServiceImplementation>("EDIClientSvc");
    svc->Method("StillAlive", [](TROServerCall&) {});
    // Certain texts make Echo throw instead of echoing: a registered exception with a field, a
    // registered exception without fields, a plain std::runtime_error, or a class that is never
    // registered.
    svc->Method("Echo", [](TROServerCall& c) {
        std::string text = c.Request().ReadUnicodeString("Text");
        if (text == "raise")
            throw ETarvikServerUnavailable("Down", "Later");
        if (text == "deny")
            throw ETarvikPermissionDenied("No");
        if (text == "crash")
            throw std::runtime_error("boom");
        if (text == "unknown") {
            // This class is declared locally and never passed to RegisterException, so its name
            // cannot be found in the registry.
            HV_RO_EXCEPTION(EUnregisteredHere, EROException);
            throw EUnregisteredHere("odd");
        }
        c.Response().WriteUnicodeString("Result", text);
    });
    svc->Method("RegisterClient", [](TROServerCall& c) {
        auto client = c.Request().ReadStruct<TEDIClient>("EDIClient");
        // The check fails when the record is null or when the password differs from the fixed
        // value.
        bool ok = client && client->EDIClientPassword == "secret";
        if (ok)
            c.Server().Sessions().Create(c.ClientID());
        c.Response().WriteBoolean("Result", ok);
    });
    svc->Method("CheckForOutgoing", [](TROServerCall& c) {
        std::string id = c.Request().ReadUnicodeString("EDIProfileID");
        TEDIFiles files;
        // For "none", an empty array is sent. For any other ID, the array holds one file with a
        // three-byte binary payload, followed by a null element.
        if (id != "none") {
            TEDIFile& f = files.Add();
            f.EDIFileID = id + "-1";
            f.EDIFileData().Write(std::string("\x00\x01\xFF", 3));
            files.Add(nullptr);
        }
        // For "absent", the files are built but a null array is sent in their place.
        c.Response().WriteArray("Result", id == "absent" ? nullptr : &files);
    });
    svc->Method("UpdateToProduct", [](TROServerCall& c) {
        std::string app = c.Request().ReadAnsiString("AppID");
        // An empty AppID throws instead of returning false, which lets the proxy test a fieldless
        // exception.
        if (app.empty())
            throw ETarvikClientUpdateUnavailable("No update");
        c.Response().WriteBoolean("Result", true);
        c.Response().WriteAnsiString("FileID", "F-" + app);
    });
    svc->Method("ProcessFiles", [processFilesCalls](TROServerCall& c) {
        // The profile ID is read and discarded; this moves the reader forward to the EDIFiles
        // array.
        c.Request().ReadUnicodeString("EDIProfileID");
        auto files = c.Request().ReadArray<TEDIFiles>("EDIFiles");
        if (processFilesCalls)
            ++*processFilesCalls;
    });
    svc->Method("FireEvent", [](TROServerCall& c) {
        TROEventWriter w("TarvikGeneralServerEvt", "ServerShutdownWarning");
        w.Params().WriteInteger("MinutesUntil", 7);
        // The event goes only to the calling client's ID, with MinutesUntil set to 7.
        c.Server().Events().Publish(w.Finish(), std::vector<TGUID>{c.ClientID()});
    });
    server.RegisterService(svc);

    // The extra true argument is what sets this service apart from EDIClientSvc; the header
    // describes Secure as needing a session.
    auto secure = std::make_shared<TROServiceImplementation>("Secure", true);
    secure->Method("Echo", [](TROServerCall& c) {
        c.Response().WriteUnicodeString("Result", "secure:" + c.Request().ReadUnicodeString("Text"));
    });
    server.RegisterService(secure);
}

// Characters that are not hex digits are skipped, and each pair of digits becomes one byte. For
// example, "1 2 3" yields the single byte 0x12, and the trailing odd digit is dropped.
std::string FromHex(std::string_view hex) {
    std::string out;
    int nibble = -1;
    for (char ch : hex) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else
            continue;
        // nibble holds -1 between pairs; otherwise it holds the first digit of the pair being
        // read.
        if (nibble < 0)
            nibble = v;
        else {
            // The first digit is the high half of the byte: "7F" gives 7 × 16 + 15 = 127.
            out.push_back(static_cast<char>(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

// Writes upper-case digits with one space between bytes, so FromHex can read the output back.
std::string ToHex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        // The separator goes before every byte except the first, which keeps spaces between bytes
        // only.
        if (!out.empty())
            out.push_back(' ');
        // The high four bits come first, then the low four: the byte 0xA5 becomes "A5".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

} // namespace hv::rotest
