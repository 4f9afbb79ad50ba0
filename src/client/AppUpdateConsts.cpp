/*
 * Builds the update feature's names once, on the first call, and returns that same object to every
 * caller: the staging folder, the server's update folder and files, and the manifest's XML element
 * and attribute names.
 */
#include "client/AppUpdateConsts.h"

namespace hv {

const TAppUpdateConsts& AppUpdateConsts() {
    static const TAppUpdateConsts c = [] {
        TAppUpdateConsts r;
        r.Client.TempUpdDirName = "$APPUPDATE$";
        r.Server.UpdatesDir = "UPDATES";
        r.Server.WhatsNewFile = "whatsnew.xml";
        r.Manifest.FileName = "manifest.xml";
        auto& x = r.Manifest.XML;
        x.XMLRoot = "<?xml version=\"1.0\"?>";
        x.RootName = "ManifestData";
        x.Version = "Version";
        x.VersionVal = 1;
        x.AppVersion = "AppVersion";
        x.Updater.RootName = "Updater";
        x.UpdateFiles.RootName = "UpdateFiles";
        // Both kinds of update file use the same element and attribute names.
        for (auto* f : {&x.Updater.UpdateFile, &x.UpdateFiles.UpdateFile}) {
            f->RootName = "UpdateFile";
            f->AttributeFileName = "FileName";
            f->Version = "Version";
            f->Timestamp = "Timestamp";
        }
        x.DeleteFiles = {"DeleteFiles", "FileName"};
        x.StopServices = {"StopServices", "ServiceName"};
        x.KillProcesses = {"KillProcesses", "ProcName"};
        x.RestartProcesses = {"RestartProcesses", "ProcName"};
        x.RestartServices = {"RestartServices", "ServiceName"};
        return r;
    }();
    return c;
}

} // namespace hv
