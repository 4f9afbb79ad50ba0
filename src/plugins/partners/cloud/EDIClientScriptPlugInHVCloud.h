#pragma once
// The HVCloud object of profile scripts: adds files to the maker's cloud, walks the data waiting there
// and the reports of data it delivered (two independent cursors), fetches data into temporary files, and
// sends e-prescriptions on the legacy channel.
#include "plugins/general/PlugInRunCancel.h"
#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloudServicesClient.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <memory>
#include <string>
#include <vector>

namespace hv {

struct TDataAgg {
    std::string DataID;
    std::string PurposeID;
    std::string FormatID;
    std::string OriginalFilename;
    int32_t FileSize = 0;
};
using DataAggArray = std::vector<TDataAgg>;

struct TDelivered {
    std::string DataID;
    std::string EDIFileID;
    double DeliveredDateTime = 0;
};
using DeliveredArray = std::vector<TDelivered>;

class TEDIClientScriptPlugInHVCloudExecute : public TEDIClientScriptEnginePlugIn {
public:
    explicit TEDIClientScriptPlugInHVCloudExecute(IEDIClientScriptEngineCallback* aCallback);
    ~TEDIClientScriptPlugInHVCloudExecute() override;
    void BeforeExecute(TTarvikScript& Script) override;
    // Data fetched in this run is taken when the run succeeded or the script removed its file;
    // otherwise it stays in the unread folder for the next run.
    void AfterExecute(bool Succeeded) override;

    void SendERx(const std::string& CustomerID, const std::string& NCPDPData);
    void SetupComms(const std::string& Hostname, int Port);
    void DataAggAdd(const std::string& ServiceID, const std::string& PurposeID, const std::string& DestinationID,
                    const std::string& FormatID, const std::string& OriginalFileName,
                    const std::string& LocalFileName);
    bool DataAggList(const std::string& ServiceID, const std::string& PurposeID);
    TDataAgg DataAggData();
    void DataAggNext();
    bool DataAggEOF();
    std::string DataAggGet(const std::string& DataID);
    bool DeliveredList(const std::string& ServiceID, const std::string& PurposeID);
    TDelivered DeliveredData();
    void DeliveredNext();
    bool DeliveredEOF();

    TEDIClientScriptPlugInHVCloudServicesClient& Cloud() { return *FCloud; }

private:
    TPlugInRunCancel FCancel; // ends every wait on the cloud at once when the profile is stopped
    std::unique_ptr<TEDIClientScriptPlugInHVCloudServicesClientLegacy> FCloudServicesClient;
    std::unique_ptr<TEDIClientScriptPlugInHVCloudServicesClient> FCloud;
    struct TListed {
        std::string ServiceID;
        std::string Stem; // not empty: an unread item of the unread folder
        bool StillOffered = false; // the cloud lists the unread item too: its confirmation never arrived
    };
    DataAggArray FDataAggData;
    std::vector<TListed> FDataAggListed; // beside FDataAggData, element by element
    std::vector<std::string> FHandedOut; // stems of the unread items given to the script this run
    int FDataAggDataIdx = 0;
    DeliveredArray FDataAggDelivery;
    int FDataAggDeliveryIdx = 0;
};

class TEDIClientScriptPlugInHVCloudCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInHVCloudExecuteWrapper : public TEDIClientScriptPlugInHVCloudCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Where data that was confirmed to the cloud stays until a script has taken it (a folder the start-up
// does not empty). Answers one line per item left there by an earlier run, for the log; those items
// are offered again, first, by the next DataAggList of their service and purpose. A folder that is
// not this user's alone (another owner, writable by others, a link) is not used: the one line then
// says so, nothing in it is offered, and fetching data raises. Without a call, a folder made for the
// process alone (mkdtemp) in the temporary folder is used.
std::vector<std::string> UseHVCloudUnreadFolder(const std::string& folder);

// Start-up and program end (see plugins/general/ScriptPlugIns.h).
void RegisterHVCloudCompileWrapper();
void UnregisterHVCloudCompileWrapper();
void RegisterHVCloudExecuteWrapper();

} // namespace hv
