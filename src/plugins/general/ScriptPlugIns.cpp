#include "plugins/general/ScriptPlugIns.h"

#include "plugins/async/EDIClientScriptPlugInASync.h"
#include "plugins/fileio/EDIClientScriptPlugInFileIO.h"
#include "plugins/general/EDIClientScriptPlugInFTP.h"
#include "plugins/general/EDIClientScriptPlugInFormatConsts.h"
#include "plugins/general/EDIClientScriptPlugInHL7AckLib.h"
#include "plugins/general/EDIClientScriptPlugInHashLib.h"
#include "plugins/general/EDIClientScriptPlugInLog.h"
#include "plugins/general/EDIClientScriptPlugInProcess.h"
#include "plugins/general/EDIClientScriptPlugInSFTP.h"
#include "plugins/general/EDIClientScriptPlugInStrUtils.h"
#include "plugins/general/EDIClientScriptPlugInTCP.h"
#include "plugins/partners/bcbsal/EDIClientScriptPlugInBCBSALRealtime.h"
#include "plugins/partners/bold/EDIClientScriptPlugInBOLD.h"
#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloud.h"
#include "plugins/partners/quest/EDIClientScriptPlugInQuest.h"
#include "plugins/partners/relayhealth/EDIClientScriptPlugInRelayHealthATS.h"
#include "plugins/rasdialer/EDIClientScriptPlugInRASDialer.h"
#include "plugins/server/EDIClientScriptPlugInServer.h"

namespace hv {

namespace {

bool CompileRegistered = false;
bool ExecuteRegistered = false; // the execute registry keeps its wrappers to the end

// Each plug-in takes its row; the rows of plug-ins still to come are kept as comments so that
// they go in at their place.
void RegisterCompileSide() {
    RegisterLogCompileWrapper();            //  1 LOG
    RegisterFileIOCompileWrapper();         //  2 FILEIO
    RegisterServerCompileWrapper();         //  3 SERVER
    RegisterBOLDCompileWrapper();           //  4 BOLD
    RegisterFTPCompileWrapper();            //  5 FTP
    RegisterRASDialerCompileWrapper();      //  6 RASDialer
    RegisterASyncCompileWrapper();          //  7 ASync
    RegisterProcessCompileWrapper();        //  8 PROCESSES
    RegisterTCPCompileWrapper();            //  9 TCP
    RegisterHL7ConstsCompileWrapper();      // 10 HL7 constants
    RegisterANSIX12ConstsCompileWrappers(); // 11 X12 common constants, 12 X12 billing constants
    RegisterQuestCompileWrapper();          // 13 QuestCare360
    RegisterSFTPCompileWrapper();           // 14 SFTP
    RegisterHashLibCompileWrapper();        // 15 HashLib
    RegisterHVCloudCompileWrapper();        // 16 HVCloud
    RegisterBCBSALRealtimeCompileWrapper(); // 17 BCBSALRealtime
    RegisterHL7AckLibCompileWrapper();      // 18 HL7AckLib
    RegisterStrUtilsCompileWrapper();       // 19 ReplaceStr
    RegisterRelayHealthATSCompileWrapper(); // 20 RelayHealthATS
}

// The HL7 constants have no execute side: profile scripts do not see them.
void RegisterExecuteSide() {
    RegisterLogExecuteWrapper();            //  1 LOG
    RegisterFileIOExecuteWrapper();         //  2 FILEIO
    RegisterServerExecuteWrapper();         //  3 SERVER
    RegisterBOLDExecuteWrapper();           //  4 BOLD
    RegisterFTPExecuteWrapper();            //  5 FTP
    RegisterRASDialerExecuteWrapper();      //  6 RASDialer
    RegisterASyncExecuteWrapper();          //  7 ASync
    RegisterProcessExecuteWrapper();        //  8 PROCESSES
    RegisterTCPExecuteWrapper();            //  9 TCP
    RegisterQuestExecuteWrapper();          // 10 QuestCare360
    RegisterSFTPExecuteWrapper();           // 11 SFTP
    RegisterHashLibExecuteWrapper();        // 12 HashLib
    RegisterHVCloudExecuteWrapper();        // 13 HVCloud
    RegisterBCBSALRealtimeExecuteWrapper(); // 14 BCBSALRealtime
    RegisterHL7AckLibExecuteWrapper();      // 15 HL7AckLib
    RegisterStrUtilsExecuteWrapper();       // 16 ReplaceStr
    RegisterRelayHealthATSExecuteWrapper(); // 17 RelayHealthATS
    RegisterANSIX12ConstsExecuteWrappers(); // 18 X12 common constants, 19 X12 billing constants
}

} // namespace

void RegisterScriptPlugIns() {
    if (!CompileRegistered) {
        CompileRegistered = true;
        RegisterCompileSide();
    }
    if (!ExecuteRegistered) {
        ExecuteRegistered = true;
        RegisterExecuteSide();
    }
}

void UnregisterScriptPlugIns() {
    if (!CompileRegistered)
        return;
    CompileRegistered = false;
    UnregisterRelayHealthATSCompileWrapper();
    UnregisterStrUtilsCompileWrapper();
    UnregisterHL7AckLibCompileWrapper();
    UnregisterBCBSALRealtimeCompileWrapper();
    UnregisterHVCloudCompileWrapper();
    UnregisterHashLibCompileWrapper();
    UnregisterSFTPCompileWrapper();
    UnregisterQuestCompileWrapper();
    UnregisterANSIX12ConstsCompileWrappers();
    UnregisterHL7ConstsCompileWrapper();
    UnregisterASyncCompileWrapper();
    UnregisterRASDialerCompileWrapper();
    UnregisterTCPCompileWrapper();
    UnregisterProcessCompileWrapper();
    UnregisterFTPCompileWrapper();
    UnregisterBOLDCompileWrapper();
    UnregisterServerCompileWrapper();
    UnregisterFileIOCompileWrapper();
    UnregisterLogCompileWrapper();
}

} // namespace hv
