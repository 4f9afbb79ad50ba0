#pragma once
// Application update download and staging: before each registration the client asks the server for
// a newer updater (unpacked straight into the program folder) and a newer client (unpacked into the
// staging folder "$APPUPDATE$", after which the updater service is started to apply it).
#include "contract/TarvikServerClientUpdateLib_Intf.h"
#include "contract/TarvikServerFileTransferLib_Intf.h"
#include "foundation/InterfacedObjectNoRef.h"
#include "foundation/io/TarvikCompression.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hv {

class ITarvikAppUpdateHelperCallback {
public:
    static constexpr const char* IID = "{6BEDBDF8-4A77-4006-8780-FAE91AF1F58B}";

    virtual ~ITarvikAppUpdateHelperCallback() = default;
    virtual void UpdateAvailable() = 0;
    virtual void UpdateStatus(int Progress, const std::string& StatusMsg) = 0;
};

class ITarvikServerToClientFileTransferQueueSvcHelperCallback {
public:
    static constexpr const char* IID = "{875FF4B2-0C40-431E-A354-B9C962960020}";

    virtual ~ITarvikServerToClientFileTransferQueueSvcHelperCallback() = default;
    virtual void ServerToClientFileTransferStatus(int Progress, bool& Cancel) = 0;
};

// Downloads one queued file chunk by chunk.
class TTarvikServerToClientFileTransferQueueSvcHelper {
public:
    TTarvikServerToClientFileTransferQueueSvcHelper(
        std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> Svc,
        ITarvikServerToClientFileTransferQueueSvcHelperCallback* Callback);
    virtual ~TTarvikServerToClientFileTransferQueueSvcHelper() = default;

    // The chunks go to a temporary file beside LocalFile, which replaces LocalFile only when the
    // download is complete; on a cancel, a size mismatch or an error the temporary file is removed
    // (and the transfer cancelled on the server). A total above MaxFileSize is refused.
    virtual bool GetFile(const std::string& FileID, const std::string& LocalFile);
    // Into a new temporary file, which is deleted again when the download fails.
    bool GetFileToTempFile(const std::string& FileID, std::string& LocalFile);

    int64_t MaxFileSize = int64_t(4) << 30;

private:
    ITarvikServerToClientFileTransferQueueSvcHelperCallback* FCallback;
    std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FSvc;
};

class TTarvikAppUpdateHelper : public TTarvikInterfacedObjectNoRef,
                               public ITarvikCompressionCallbackIntf,
                               public ITarvikServerToClientFileTransferQueueSvcHelperCallback {
public:
    TTarvikAppUpdateHelper(std::shared_ptr<ITarvikClientUpdateSvc> UpdSvc,
                           std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FileSvc,
                           TTarvikCompression* Compression, ITarvikAppUpdateHelperCallback* Callback);

    // True when an application update was downloaded and unpacked. Empty work folders: the
    // program folder (updater) and its "$APPUPDATE$" (application).
    bool UpdateToProduct(const std::string& AppID, const std::string& AppManifestXMLFile,
                         const std::string& UpdWorkDir, const std::string& AppWorkDir);

    void ServerToClientFileTransferStatus(int Progress, bool& Cancel) override;
    void CompressUpdateStatus(int Progress, const std::string& StatusMsg, bool& Cancel) override;
    void CompressStart() override {}
    void CompressFinish() override {}

    // The program folder (trailing "/"); default: EDIClientSettingsFolder().
    std::string ProgramFolder;
    enum class TPackageKind { Updater, Application };
    // Asked when the server offers a package, before anything is downloaded; false: the offer is
    // left alone this time (for the application, UpdateToProduct answers false).
    std::function<bool(TPackageKind Kind, const std::string& FileID)> MayDownload;
    // Asked once the package is downloaded, before anything is unpacked; false: it is not
    // unpacked (a package that is the same as one tried a moment ago under another file ID).
    std::function<bool(TPackageKind Kind, const std::string& FileID, const std::string& PackageFile)>
        MayUnpack;

    // What the server said about the application at the last UpdateToProduct.
    enum class TOffer { Unknown, None, Offered };
    TOffer ApplicationOffer() const { return FApplicationOffer; }
    TOffer UpdaterOffer() const { return FUpdaterOffer; }
    // Whether the last call installed the server's updater.
    bool UpdaterInstalled() const { return FUpdaterInstalled; }
    // The file ID of the application update last offered.
    const std::string& ApplicationFileID() const { return FApplicationFileID; }

private:
    void Status(const std::string& text);
    // Downloads the file to a temporary file; when that succeeded, prepare() readies the target and
    // answers the folder to unpack into ("": folder itself), and the archive is unpacked there. ok is
    // false when the download failed (nothing is touched then).
    void DownloadAndExtract(TPackageKind kind, const std::string& fileID, const std::string& folder,
                            const std::function<std::string()>& prepare, bool& ok);

    // Puts the unpacked updater in place of the installed one once it has applied a small update in
    // a scratch folder; when it did not, says so and the installed one stays.
    void InstallProvenUpdater(const std::string& fileID, const std::string& unpacked,
                              const std::string& installed);

    std::shared_ptr<ITarvikClientUpdateSvc> FUpdSvc;
    std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FFileSvc;
    TTarvikCompression* FCompression;
    ITarvikAppUpdateHelperCallback* FCallback;
    std::string FLastStatusMsg;
    std::unique_ptr<TTarvikServerToClientFileTransferQueueSvcHelper> FDownload;
    std::shared_ptr<ITarvikCompressionDecompressIntf> FDecompress;
    bool FReportedAvailable = false;
    bool FDownloadingApplication = false;
    TOffer FApplicationOffer = TOffer::Unknown;
    TOffer FUpdaterOffer = TOffer::Unknown;
    bool FUpdaterInstalled = false;
    std::string FApplicationFileID;
};

// What the client remembers of the packages it downloaded ("AUTOUPDATE.ATTEMPT" in the program
// folder), so that an offer is not downloaded again within the retry interval, whatever became of
// it (a package that cannot be unpacked, an update the updater refused or rolled back, a
// registration that fails after it), also not by a client that a rollback restarted. An offer is
// known by its file ID before the download, and by what the package holds after it (a server may
// name the same package anew at every offer). Times are seconds since the epoch.
struct TAppUpdateAttempt {
    // The application offer downloaded last, recorded before its download; Ended once the client
    // that downloaded it got to the end of the attempt (a client killed on the way did not: the
    // next one downloads it once more).
    std::string FileID;
    int64_t DownloadedAt = 0;
    bool Ended = false;
    bool RetriedAfterKill = false;
    // The application package staged last: its SHA-256, its manifest's version (may be empty).
    std::string Package;
    std::string AppVersion;
    int64_t StagedAt = 0;
    // The same for the updater's package, which is unpacked straight into the program folder.
    std::string UpdaterFileID;
    int64_t UpdaterDownloadedAt = 0;
    bool UpdaterEnded = false;
    bool UpdaterRetriedAfterKill = false;
    // The updater's package downloaded last was installed (its offer goes on: installing it does not
    // change the manifest).
    bool UpdaterInstalled = false;
    // When an application offer under another file ID was downloaded while registrations failed.
    int64_t RenamedDownloadedAt = 0;
    std::string UpdaterPackage;
    int64_t UpdaterUnpackedAt = 0;

    static std::string FileName(const std::string& programFolder);
    // None when there is no record (or it cannot be read).
    static std::optional<TAppUpdateAttempt> Load(const std::string& programFolder);
    // Written 0600 and replaced atomically; raises when it cannot be written.
    void Save(const std::string& programFolder) const;
    static void Remove(const std::string& programFolder);
};

// The AppVersion of a manifest file, or "" when it has none or cannot be read.
std::string ManifestAppVersion(const std::string& manifestFile);

// The SHA-256 of a file's bytes in hexadecimal; raises when it cannot be read.
std::string FileSha256Hex(const std::string& path);

// Settings and memory of the update check across the ticks of one client.
struct TAppUpdateCheckState {
    // The manifest sent with the check; empty: "manifest.xml" in the program folder.
    std::string ManifestFileName;
    // The program folder (trailing "/"); empty: EDIClientSettingsFolder().
    std::string ProgramFolder;
    // An application update that was staged and not applied is downloaded again no sooner than
    // this after it was staged (at once when the server offers another file).
    std::chrono::milliseconds RetryInterval = std::chrono::hours(1);
    std::function<std::chrono::system_clock::time_point()> Now = [] {
        return std::chrono::system_clock::now();
    };
    // After a check that the server answered and that staged nothing, the next one is asked no
    // sooner than this (zero: at every call): a registration that fails does not ask the update
    // questions at every tick. An accepted registration lifts it (RegistrationAccepted): the next
    // registration asks again.
    std::chrono::milliseconds CheckInterval{0};
    std::chrono::steady_clock::time_point NextCheck{};
    // The server accepted a registration since this client last downloaded an application offer.
    // Until it does, an offer under another file ID than the last one is downloaded at most once
    // more per retry interval (a server that names every offer anew).
    bool RegisteredSinceDownload = false;
    int64_t LoggedRenamed = -1;
    // The attempt whose postponement was logged already (logged once per attempt).
    int64_t LoggedPostponed = -1;
    int64_t LoggedUpdaterPostponed = -1;
    // "manifest.xml" is missing: said once, not at every check.
    bool LoggedNoManifest = false;
};

// The update check of one main-loop tick: true when an application update was staged and the
// updater service started. Every failure is logged and answers false (registration follows);
// so does an updater service that does not start. An offer that was staged before and not applied
// is not downloaded again before the retry interval has passed.
bool CheckForAppUpdate(std::shared_ptr<ITarvikClientUpdateSvc> UpdSvc,
                       std::shared_ptr<ITarvikServerToClientFileTransferQueueSvc> FileSvc,
                       TAppUpdateCheckState& State);

// The server accepted a registration: the once-a-minute limit of failing registrations is over.
void RegistrationAccepted(TAppUpdateCheckState& State);

} // namespace hv
