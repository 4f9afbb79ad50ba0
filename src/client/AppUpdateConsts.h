#pragma once
// Names of the update feature, shared by the client (download and staging) and the updater
// (applying a staged update): the staging folder, the manifest file and its XML names.
#include <string>

namespace hv {

struct TAppUpdateFileConsts {
    std::string RootName;
    std::string AttributeFileName;
    std::string Version;
    std::string Timestamp;
};

struct TAppUpdateConsts {
    struct {
        std::string TempUpdDirName; // the staging folder in the program folder
    } Client;
    struct {
        std::string UpdatesDir;
        std::string WhatsNewFile;
    } Server;
    struct {
        std::string FileName;
        struct {
            std::string XMLRoot;
            std::string RootName;
            std::string Version;
            int VersionVal = 0;
            std::string AppVersion;
            struct {
                std::string RootName;
                TAppUpdateFileConsts UpdateFile;
            } Updater, UpdateFiles;
            struct {
                std::string RootName;
                std::string FileName;
            } DeleteFiles;
            struct {
                std::string RootName;
                std::string ServiceName;
            } StopServices, RestartServices;
            struct {
                std::string RootName;
                std::string ProcName;
            } KillProcesses, RestartProcesses;
        } XML;
    } Manifest;
};

const TAppUpdateConsts& AppUpdateConsts();

} // namespace hv
