#pragma once
// The HVCloud object of profile scripts: adds files to the maker's cloud, walks the data waiting there
// and the reports of data it delivered (two independent cursors), fetches data into temporary files, and
// sends e-prescriptions on the legacy channel.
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
    std::unique_ptr<TEDIClientScriptPlugInHVCloudServicesClientLegacy> FCloudServicesClient;
    std::unique_ptr<TEDIClientScriptPlugInHVCloudServicesClient> FCloud;
    DataAggArray FDataAggData;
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

// Start-up and program end (see plugins/general/ScriptPlugIns.h).
void RegisterHVCloudCompileWrapper();
void UnregisterHVCloudCompileWrapper();
void RegisterHVCloudExecuteWrapper();

} // namespace hv
