// The update drills: the real client and updater installed as services (local back end) in a
// temporary program folder, the practice-server simulator offering version 2, and one table that
// crosses where a process is killed, how the package was made and how the update ends. Every row
// ends the same way: one version installed whole (byte for byte, programs executable), the client
// running that version and registered within the bound, the update downloaded no more often than
// the row allows, and nothing outside the program folder touched.
//
// Left out of the cross product (the updater never gets there):
//   refused by its manifest x any updater kill point: the manifest is refused before anything is
//     stopped or backed up;
//   fails part way x after copying / after commit: the copying fails, so it is never finished.
//
// A second table sends what a practice's server and power supply do (BrokenDrills): packages that
// install but do not work (a client that ends at once, dies by a signal or hangs at start, an updater
// that ends at once or does nothing, an updater stored 0644, a manifest that names the installed
// version), crossed with a power cut (every process of the installation and both supervisors
// killed at once at an updater kill point, then both services started as a boot does, the client
// first or the updater first), an operator starting the client mid-update or running the updater by
// hand while the service applies it, a server that refuses the registration, and a server that
// names every offer anew. Left out there: power cuts at points a
// package never reaches (a broken updater is refused before the commit point, a client that does
// not start never lets the trial end in a commit).
#include "../updater/UpdaterStandIns.h"
#include "AppUpdateTestSupport.h"

#include "PracticeServer.h"
#include "client/AppUpdateHelper.h"
#include "client/EDIClientInstanceID.h"
#include "contract/ServerContract.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/io/UpdateTransaction.h"
#include "foundation/io/ZipCompression.h"
#include "foundation/system/ServiceManager.h"
#include "foundation/system/ServicesLib.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WaitFor;
using test::WriteFile;

enum class TKill {
    None,
    UpdaterBeforeBackup,
    UpdaterMidCopy,     // in the middle of copying a large file
    UpdaterAfterCopy,   // every file copied, not yet committed
    UpdaterAfterCommit, // committed, the client not yet restarted
    UpdaterMidCommit,   // committed, the new updater not yet put in place
    ClientMidDownload,
    ClientMidStaging,
};
enum class TPackage {
    Packer,     // the project's packer (Unix modes stored)
    WindowsZip, // MS-DOS attributes only (create_system 0, external attributes 0x20)
    DotEntries, // a "./" folder entry, and every name written "./name"
};
enum class TOutcome {
    Applies,
    RefusedByManifest, // a DeleteFiles name outside the program folder
    FailsPartWay,      // a folder is in the way of the last file
};

// What is wrong with the package (BrokenDrills).
enum class TBroken {
    None,
    ClientExitsAtOnce,          // the new client ends with exit code 1 at once
    ClientDiesBySignal,         // the new client dies by SIGILL at start
    UpdaterExitsAtOnce,         // the package's new updater ends with exit code 1 at once
    UpdaterDoesNothing,         // the package's new updater ends with 0, doing and writing nothing
    UpdaterStored0644,          // the server's updater package stores the updater with mode 0644
    VersionNotBumped,           // the package's manifest names the installed version
    ClientHangsAtStart,         // the new client never reaches its main loop, deaf to SIGTERM
    ClientNeverRegisters,       // the new client reaches its main loop and never registers (no network)
    ClientRegistersThenCrashes, // the new client registers and crashes 3 s after each start
    UpdaterAnswersHelp,         // the package's new updater answers "--help" and does nothing else
    UpdaterPackageExitsAtOnce,  // the server's updater package brings an updater that ends with 1
    UpdaterWithoutTrial,        // the package's new updater applies and never tries the client
    UpdaterWithoutRollback,     // the package's new updater tries the client, its rollback does nothing
    UpdaterPackageWithoutTrial, // the server's updater package brings an updater that never tries
};
// What the package's manifest asks.
enum class TManifestKind {
    Normal,             // stop the client, restart it
    DeleteJournal,      // also delete the updater's journal ($APPUPDATEBACKUP$/journal)
    StopWithoutRestart, // stop the client, restart nothing
};
// What happens while the update is applied.
enum class TEvent {
    None,
    PowerCutClientFirst,  // at the kill point every process goes at once; the boot starts the client
    PowerCutUpdaterFirst, // the same, the updater started first
    OperatorStartsClient, // at the kill point an operator starts the client service
    OperatorRunsUpdater,  // at the kill point an operator runs the updater by hand (/standalone)
    RebootAfterRollbackClientFirst,  // the update was rolled back; then the power goes, the boot
    RebootAfterRollbackUpdaterFirst, // starts the client first, or the updater first
    PowerCutUnpackingClientFirst,    // the power goes while the client unpacks the package (manifest
    PowerCutUnpackingUpdaterFirst,   // before the programs in the archive); the boot in either order
};
enum class TServer {
    OneFileID,
    RefusesRegistrationUnpackable,     // the registration refused a while; the package has a link entry
    RefusesRegistrationUpdaterPackage, // the registration refused a while; only an updater is offered
    NewFileIDEachOffer,                // every offer of the application names it anew
    RenamesOfferWhileRefusing,         // names every offer anew and refuses the registration meanwhile
};

struct TDrill {
    TKill Kill;
    TPackage Package;
    TOutcome Outcome;
    // The package brings a new updater too, which replaces the program of the running updater.
    bool WithUpdater = false;
    TBroken Broken = TBroken::None;
    TEvent Event = TEvent::None;
    const char* EventPoint = ""; // the updater's kill point of the event
    TServer Server = TServer::OneFileID;
    TManifestKind Manifest = TManifestKind::Normal;
};

// The name the kill hooks know a point by (HV_UPDATER_TEST_KILL_AT, HV_CLIENT_TEST_KILL_AT).
const char* KillPointName(TKill k) {
    switch (k) {
    case TKill::None:
        return "";
    case TKill::UpdaterBeforeBackup:
        return "before-backup";
    case TKill::UpdaterMidCopy:
        return "mid-copy";
    case TKill::UpdaterAfterCopy:
        return "before-commit";
    case TKill::UpdaterAfterCommit:
        return "before-restart";
    case TKill::ClientMidDownload:
        return "mid-download";
    case TKill::ClientMidStaging:
        return "mid-staging";
    case TKill::UpdaterMidCommit:
        return "mid-commit";
    }
    return "?";
}

std::string DrillName(const ::testing::TestParamInfo<TDrill>& info) {
    static const char* const kills[] = {"NoKill",
                                        "UpdaterKilledBeforeBackup",
                                        "UpdaterKilledMidCopy",
                                        "UpdaterKilledAfterCopy",
                                        "UpdaterKilledAfterCommit",
                                        "UpdaterKilledMidCommit",
                                        "ClientKilledMidDownload",
                                        "ClientKilledMidStaging"};
    static const char* const packages[] = {"Packer", "WindowsZip", "DotEntries"};
    static const char* const outcomes[] = {"Applies", "RefusedByManifest", "FailsPartWay"};
    static const char* const broken[] = {"",
                                         "_NewClientExitsAtOnce",
                                         "_NewClientDiesBySignal",
                                         "_NewUpdaterExitsAtOnce",
                                         "_NewUpdaterDoesNothing",
                                         "_UpdaterStored0644",
                                         "_VersionNotBumped",
                                         "_NewClientHangsAtStart",
                                         "_NewClientNeverRegisters",
                                         "_NewClientRegistersThenCrashes",
                                         "_NewUpdaterAnswersHelpOnly",
                                         "_UpdaterPackageExitsAtOnce",
                                         "_NewUpdaterWithoutTrial",
                                         "_NewUpdaterWithoutRollback",
                                         "_UpdaterPackageWithoutTrial"};
    static const char* const events[] = {"",
                                         "_PowerCut",
                                         "_PowerCut",
                                         "_OperatorStartsClient",
                                         "_OperatorRunsUpdater",
                                         "_RebootAfterRollback",
                                         "_RebootAfterRollback",
                                         "_PowerCutWhileUnpacking",
                                         "_PowerCutWhileUnpacking"};
    static const char* const servers[] = {"", "_RegistrationRefusedPackageUnpackable",
                                          "_RegistrationRefusedUpdaterPackage", "_NewFileIDEachOffer",
                                          "_RenamesOfferWhileRefusingRegistration"};
    static const char* const manifests[] = {"", "_DeleteFilesNamesTheJournal", "_StopWithoutRestart"};
    const TDrill& d = info.param;
    std::string point;
    for (const char* c = d.EventPoint; *c; ++c)
        point += *c == '-' ? '_' : *c;
    const bool clientFirst = d.Event == TEvent::PowerCutClientFirst ||
                             d.Event == TEvent::RebootAfterRollbackClientFirst ||
                             d.Event == TEvent::PowerCutUnpackingClientFirst;
    const bool updaterFirst = d.Event == TEvent::PowerCutUpdaterFirst ||
                              d.Event == TEvent::RebootAfterRollbackUpdaterFirst ||
                              d.Event == TEvent::PowerCutUnpackingUpdaterFirst;
    const std::string event = d.Event == TEvent::None
                                  ? ""
                                  : std::string(events[int(d.Event)]) + (point.empty() ? "" : "_" + point) +
                                        (clientFirst    ? "_ClientFirst"
                                         : updaterFirst ? "_UpdaterFirst"
                                                        : "");
    return std::string(kills[int(d.Kill)]) + "_" + packages[int(d.Package)] + "_" + outcomes[int(d.Outcome)] +
           (d.WithUpdater ? "_WithUpdater" : "") + broken[int(d.Broken)] + manifests[int(d.Manifest)] +
           event + servers[int(d.Server)];
}

bool ClientBroken(TBroken b) {
    return b == TBroken::ClientExitsAtOnce || b == TBroken::ClientDiesBySignal ||
           b == TBroken::ClientHangsAtStart || b == TBroken::ClientNeverRegisters ||
           b == TBroken::ClientRegistersThenCrashes;
}

// The package's own updater is broken (the application update is then refused whole).
bool UpdaterBroken(TBroken b) {
    return b == TBroken::UpdaterExitsAtOnce || b == TBroken::UpdaterDoesNothing ||
           b == TBroken::UpdaterAnswersHelp || b == TBroken::UpdaterWithoutTrial ||
           b == TBroken::UpdaterWithoutRollback;
}

bool PowerCutWhileUnpacking(TEvent e) {
    return e == TEvent::PowerCutUnpackingClientFirst || e == TEvent::PowerCutUnpackingUpdaterFirst;
}

bool RebootAfterRollback(TEvent e) {
    return e == TEvent::RebootAfterRollbackClientFirst || e == TEvent::RebootAfterRollbackUpdaterFirst;
}

bool IsProgram(const std::string& name) {
    return name == "hvediclient" || name == "hvediclientupd";
}

bool ClientKilled(TKill k) {
    return k == TKill::ClientMidDownload || k == TKill::ClientMidStaging;
}

bool UpdaterKilled(TKill k) {
    return k != TKill::None && !ClientKilled(k);
}

// Version 2 ends installed only when the update applies and the updater was not killed before its
// commit: an updater started again undoes an uncommitted journal (the same update is then
// postponed) and finishes a committed one.
bool NewVersionExpected(const TDrill& d) {
    if (ClientBroken(d.Broken) || UpdaterBroken(d.Broken) || d.Broken == TBroken::VersionNotBumped ||
        d.Server == TServer::RefusesRegistrationUnpackable ||
        d.Server == TServer::RefusesRegistrationUpdaterPackage ||
        d.Manifest == TManifestKind::DeleteJournal ||
        // a new client that cannot register is a failed start, whoever is to blame
        d.Server == TServer::RenamesOfferWhileRefusing)
        return false;
    // The unpack is removed; the client started again downloads once more and stages it whole.
    if (PowerCutWhileUnpacking(d.Event))
        return true;
    // A power cut before the commit is undone; after it the update is finished.
    if (d.Event == TEvent::PowerCutClientFirst || d.Event == TEvent::PowerCutUpdaterFirst)
        return std::string(d.EventPoint) == "before-restart" || std::string(d.EventPoint) == "mid-cleanup";
    return d.Outcome == TOutcome::Applies && (d.Kill == TKill::None || d.Kill == TKill::UpdaterAfterCommit ||
                                              d.Kill == TKill::UpdaterMidCommit || ClientKilled(d.Kill));
}

// A killed client downloads once more when it is started again; nothing else downloads twice (a
// refused or undone update is postponed, an applied one is no longer offered), but for an offer
// named anew: its second download shows the package tried before.
int DownloadsExpected(const TDrill& d) {
    if (d.Server == TServer::RefusesRegistrationUpdaterPackage)
        return 0;
    if (d.Server == TServer::NewFileIDEachOffer || d.Server == TServer::RenamesOfferWhileRefusing)
        return 2;
    return ClientKilled(d.Kill) || PowerCutWhileUnpacking(d.Event) ? 2 : 1;
}

// The second table: each broken package with nothing else, and crossed with the events and
// servers at the points it reaches.
std::vector<TDrill> BrokenDrills() {
    std::vector<TDrill> rows;
    const auto row = [&](TBroken b, TEvent e = TEvent::None, const char* point = "",
                         TServer s = TServer::OneFileID) {
        rows.push_back({TKill::None, TPackage::Packer, TOutcome::Applies, false, b, e, point, s});
    };
    for (TBroken b : {TBroken::ClientExitsAtOnce, TBroken::ClientDiesBySignal, TBroken::UpdaterExitsAtOnce,
                      TBroken::UpdaterDoesNothing, TBroken::UpdaterStored0644, TBroken::VersionNotBumped,
                      TBroken::ClientHangsAtStart})
        row(b);
    // Power cuts: a working package at every point from the backup on, a client that does not
    // start before its trial, a broken updater before it is refused.
    for (TEvent e : {TEvent::PowerCutClientFirst, TEvent::PowerCutUpdaterFirst}) {
        for (const char* point :
             {"before-backup", "mid-copy", "before-commit", "mid-trial", "before-restart", "mid-cleanup"})
            row(TBroken::None, e, point);
        for (const char* point : {"before-backup", "before-commit"})
            row(TBroken::ClientExitsAtOnce, e, point);
        row(TBroken::ClientDiesBySignal, e, "before-backup");
        row(TBroken::UpdaterDoesNothing, e, "before-backup");
    }
    for (TEvent e : {TEvent::PowerCutClientFirst, TEvent::PowerCutUpdaterFirst}) {
        row(TBroken::ClientExitsAtOnce, e, "mid-trial");
        row(TBroken::ClientDiesBySignal, e, "mid-trial");
        // The trial failed: the power goes while the old files are being put back.
        row(TBroken::ClientExitsAtOnce, e, "mid-rollback");
    }
    // An operator starts the client while the update is applied.
    for (TBroken b : {TBroken::None, TBroken::ClientExitsAtOnce, TBroken::ClientDiesBySignal})
        row(b, TEvent::OperatorStartsClient, "before-commit");
    // An operator runs the updater by hand while the service applies the update.
    for (const char* point : {"before-backup", "before-commit", "mid-trial"})
        row(TBroken::None, TEvent::OperatorRunsUpdater, point);
    // The servers.
    row(TBroken::None, TEvent::None, "", TServer::RefusesRegistrationUnpackable);
    row(TBroken::UpdaterStored0644, TEvent::None, "", TServer::RefusesRegistrationUpdaterPackage);
    row(TBroken::ClientExitsAtOnce, TEvent::None, "", TServer::NewFileIDEachOffer);
    row(TBroken::ClientDiesBySignal, TEvent::None, "", TServer::NewFileIDEachOffer);
    // A client that runs but does not work, an updater that does not, a manifest that would leave
    // no client or no journal, a boot after a rollback, a power cut while the package is unpacked,
    // and a server that renames its offer while it refuses the registration.
    row(TBroken::ClientNeverRegisters);
    row(TBroken::ClientRegistersThenCrashes);
    row(TBroken::UpdaterAnswersHelp);
    row(TBroken::UpdaterPackageExitsAtOnce);
    // Updaters that apply but never try the client, or whose rollback does nothing, by both roads.
    row(TBroken::UpdaterWithoutTrial);
    row(TBroken::UpdaterWithoutRollback);
    row(TBroken::UpdaterPackageWithoutTrial);
    rows.push_back({TKill::None, TPackage::Packer, TOutcome::Applies, false, TBroken::ClientExitsAtOnce,
                    TEvent::None, "", TServer::OneFileID, TManifestKind::DeleteJournal});
    rows.push_back({TKill::None, TPackage::Packer, TOutcome::Applies, false, TBroken::None, TEvent::None, "",
                    TServer::OneFileID, TManifestKind::StopWithoutRestart});
    for (TEvent e : {TEvent::RebootAfterRollbackClientFirst, TEvent::RebootAfterRollbackUpdaterFirst})
        row(TBroken::ClientExitsAtOnce, e);
    for (TEvent e : {TEvent::PowerCutUnpackingClientFirst, TEvent::PowerCutUnpackingUpdaterFirst})
        row(TBroken::None, e);
    row(TBroken::None, TEvent::None, "", TServer::RenamesOfferWhileRefusing);
    return rows;
}

std::vector<TDrill> AllDrills() {
    std::vector<TDrill> rows;
    for (TOutcome o : {TOutcome::Applies, TOutcome::RefusedByManifest, TOutcome::FailsPartWay})
        for (TPackage p : {TPackage::Packer, TPackage::WindowsZip, TPackage::DotEntries})
            for (TKill k :
                 {TKill::None, TKill::UpdaterBeforeBackup, TKill::UpdaterMidCopy, TKill::UpdaterAfterCopy,
                  TKill::UpdaterAfterCommit, TKill::ClientMidDownload, TKill::ClientMidStaging}) {
                if (o == TOutcome::RefusedByManifest && UpdaterKilled(k))
                    continue;
                if (o == TOutcome::FailsPartWay &&
                    (k == TKill::UpdaterAfterCopy || k == TKill::UpdaterAfterCommit))
                    continue;
                rows.push_back({k, p, o});
            }
    for (TPackage p : {TPackage::Packer, TPackage::WindowsZip, TPackage::DotEntries})
        rows.push_back({TKill::None, p, TOutcome::Applies, true});
    // The updater started again after the kill is the new one: it finishes the update.
    rows.push_back({TKill::UpdaterAfterCommit, TPackage::Packer, TOutcome::Applies, true});
    // Killed between the commit and putting the new updater in place: the old one, started again,
    // puts it in place and finishes.
    rows.push_back({TKill::UpdaterMidCommit, TPackage::Packer, TOutcome::Applies, true});
    return rows;
}

const char* const PythonPacker = R"(import sys, zipfile
out, kind = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w') as z:
    if kind == 'link':
        l = zipfile.ZipInfo('link', (2024, 1, 1, 0, 0, 0))
        l.create_system = 3
        l.external_attr = 0o120777 << 16
        z.writestr(l, b'/etc/passwd')
    if kind == 'dot':
        d = zipfile.ZipInfo('./', (2024, 1, 1, 0, 0, 0))
        d.create_system = 3
        d.external_attr = (0o40755 << 16) | 0x10
        z.writestr(d, b'')
    for path in sys.argv[3:]:
        name = path.rsplit('/', 1)[-1]
        data = open(path, 'rb').read()
        info = zipfile.ZipInfo(('./' + name) if kind == 'dot' else name, (2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        if kind == 'windows':
            info.create_system = 0
            info.external_attr = 0x20
        elif kind == 'mode644':
            info.create_system = 3
            info.external_attr = 0o100644 << 16
        else:
            info.create_system = 3
            info.external_attr = (0o100755 if data[:4] == b'\x7fELF' else 0o100644) << 16
        z.writestr(info, data)
)";

// Every entry below the folder with its bytes and, for files, whether it is executable; what the
// client itself keeps there (settings, its lock, logs, temporary files, its update record), the updater's log
// and the staging folder are left out.
std::map<std::string, std::string> InstalledState(const std::string& folder) {
    const auto tree = test::InstalledTree(folder, [](const std::string& rel) {
        return rel.rfind("SETTINGS.XML", 0) == 0 || rel == "HVEDIClient.lock" ||
               rel == "AUTOUPDATE.ATTEMPT" || rel == "HVEDIClient.identity" || rel == "temp" ||
               rel.rfind("client-", 0) == 0;
    });
    std::map<std::string, std::string> out;
    for (auto& [rel, value] : tree) {
        struct stat st {};
        const std::string path = folder + "/" + rel;
        const bool file = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        out[rel] = value + (file && (st.st_mode & S_IXUSR) ? " [x]" : "");
    }
    return out;
}

class AppUpdateDrill : public ::testing::TestWithParam<TDrill> {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the client's service mode needs administrator rights";
        Prog = Root / "prog";
        fs::create_directories(Prog);
        fs::create_directories(Root / "work"); // the test's own files
        ::setenv("HVEDICLIENT_HOME", Prog.c_str(), 1);
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", (Root / "state").c_str(), 1);
        // A killed service is started again at once.
        ::setenv("HV_SERVICE_RESTART_DELAY_MS", "200", 1);
        ::setenv("HV_SERVICE_RESTART_MAX_DELAY_MS", "1000", 1);
        // Each point fires once: the flag file tells that it was reached. At an event's point the
        // updater stops (SIGSTOP) for the test to act.
        if (GetParam().Kill != TKill::None)
            ::setenv(ClientKilled(GetParam().Kill) ? "HV_CLIENT_TEST_KILL_AT" : "HV_UPDATER_TEST_KILL_AT",
                     (std::string(KillPointName(GetParam().Kill)) + ":" + KillFlag()).c_str(), 1);
        if (PowerCutWhileUnpacking(GetParam().Event))
            ::setenv("HV_CLIENT_TEST_KILL_AT", ("mid-staging:" + KillFlag() + ":stop").c_str(), 1);
        else if (GetParam().Event != TEvent::None && !RebootAfterRollback(GetParam().Event))
            ::setenv("HV_UPDATER_TEST_KILL_AT",
                     (std::string(GetParam().EventPoint) + ":" + KillFlag() + ":stop").c_str(), 1);
        // A client whose registration fails asks the update questions every second.
        ::setenv("HV_CLIENT_UPDATE_CHECK_INTERVAL_MS", "1000", 1);
        // A new client is given 15 s to register; one that does must keep working (its keep-alives
        // answered) for 3 s before the update is kept. The client that crashes 3 s after its start
        // must crash well inside the settle period, however late a loaded machine wakes either.
        ::setenv("HV_UPDATER_TRIAL_BOUND_MS", "15000", 1);
        ::setenv("HV_UPDATER_TRIAL_SETTLE_MS",
                 GetParam().Broken == TBroken::ClientRegistersThenCrashes ? "12000" : "3000", 1);
        ::unsetenv("NOTIFY_SOCKET");
        SetActiveServiceManager(nullptr);
        ResetInstanceIDCache();
        RegisterServerContract();

        WriteFile(Root / "outside.txt", "outside the program folder");
        // The installed version 1.
        fs::copy_file(test::ProgramVersionFile(test::BuiltClient, 1), Prog + "/hvediclient");
        fs::copy_file(test::ProgramVersionFile(test::BuiltUpdater, 1), Prog + "/hvediclientupd");
        Install("manifest.xml", test::Manifest("", "1"), 0644);
        Install("readme.txt", "version 1 notes", 0644);
        if (GetParam().Outcome == TOutcome::FailsPartWay)
            fs::create_directories(Prog + "/zzz.dat/inner"); // in the way of the package's last file
        else
            Install("zzz.dat", "installed zzz", 0644);
    }
    void TearDown() override {
        if (::geteuid() != 0)
            return;
        TarvikServicesLib::StopLocalService("HVEDIClientUpd");
        TarvikServicesLib::StopLocalService("HVEDIClient");
        if (Server)
            Server->Stop();
        Server.reset();
        UnregisterServerContract();
        for (const char* v :
             {"HVEDICLIENT_HOME", "HV_SERVICE_MANAGER", "HV_SERVICE_STATE_DIR", "HV_SERVICE_RESTART_DELAY_MS",
              "HV_SERVICE_RESTART_MAX_DELAY_MS", "HV_CLIENT_TEST_KILL_AT", "HV_UPDATER_TEST_KILL_AT",
              "HV_UPDATER_TRIAL_BOUND_MS", "HV_UPDATER_TRIAL_SETTLE_MS",
              "HV_CLIENT_UPDATE_CHECK_INTERVAL_MS"})
            ::unsetenv(v);
        SetActiveServiceManager(nullptr);
    }

    std::string KillFlag() const { return Root / "work/kill-fired"; }

    void Install(const std::string& name, const std::string& bytes, mode_t mode) {
        WriteFile(Prog + "/" + name, bytes);
        ::chmod((Prog + "/" + name).c_str(), mode);
    }

    // Version 2: the client, the notes, the last file and the manifest (and the updater when the row
    // says so), packed as the row says. Each package is made once per build and shared by the rows.
    void BuildPackage() {
        const TDrill& d = GetParam();
        std::string body = "<StopServices><ServiceName>HVEDIClient</ServiceName></StopServices>";
        if (GetParam().Outcome == TOutcome::RefusedByManifest)
            body += "<DeleteFiles><FileName>../outside.txt</FileName></DeleteFiles>";
        if (d.Manifest == TManifestKind::DeleteJournal)
            body += "<DeleteFiles><FileName>$APPUPDATEBACKUP$/journal</FileName></DeleteFiles>";
        if (d.Manifest != TManifestKind::StopWithoutRestart)
            body += "<RestartServices><ServiceName>HVEDIClient</ServiceName></RestartServices>";
        const std::string v2 = Root / "v2";
        fs::create_directories(v2);
        for (const auto& [name, bytes] : std::map<std::string, std::string>{
                 {"manifest.xml", test::Manifest(body, d.Broken == TBroken::VersionNotBumped ? "1" : "2")},
                 {"readme.txt", "version 2 notes"},
                 {"zzz.dat", "new zzz"}}) {
            WriteFile(v2 + "/" + name, bytes);
            ::chmod((v2 + "/" + name).c_str(), 0644);
            Package[name] = v2 + "/" + name;
        }
        Package["hvediclient"] = test::ProgramVersionFile(test::BuiltClient, 2);
        if (GetParam().WithUpdater)
            Package["hvediclientupd"] = test::ProgramVersionFile(test::BuiltUpdater, 2);
        const std::string drillPrograms = std::string(HV_BINARY_DIR) + "/tests/client/";
        // The updaters that skip a step are small programs of their own (UpdaterStandIns.h).
        const auto standIn = [&](const char* name, const std::string& text) {
            const std::string path = Root / name;
            WriteFile(path, text);
            ::chmod(path.c_str(), 0755);
            return path;
        };
        if (d.Broken == TBroken::UpdaterWithoutTrial || d.Broken == TBroken::UpdaterWithoutRollback)
            Package["hvediclientupd"] =
                d.Broken == TBroken::UpdaterWithoutTrial
                    ? standIn("standin-updater-without-trial", test::UpdaterWithoutTrial)
                    : standIn("standin-updater-without-rollback", test::UpdaterWithoutRollback);
        else if (ClientBroken(d.Broken) || UpdaterBroken(d.Broken))
            Package[ClientBroken(d.Broken) ? "hvediclient" : "hvediclientupd"] =
                drillPrograms + (d.Broken == TBroken::ClientDiesBySignal     ? "drill_dies_by_signal"
                                 : d.Broken == TBroken::UpdaterDoesNothing   ? "drill_does_nothing"
                                 : d.Broken == TBroken::ClientHangsAtStart   ? "drill_hangs"
                                 : d.Broken == TBroken::ClientNeverRegisters ? "drill_never_registers"
                                 : d.Broken == TBroken::ClientRegistersThenCrashes
                                     ? "drill_registers_then_crashes"
                                 : d.Broken == TBroken::UpdaterAnswersHelp ? "drill_answers_help"
                                                                           : "drill_exits_at_once");
        fs::create_directories(Root / "updates");
        if (d.Broken == TBroken::UpdaterStored0644 || d.Broken == TBroken::UpdaterPackageExitsAtOnce ||
            d.Broken == TBroken::UpdaterPackageWithoutTrial) {
            // The updater's own package, which the client installs once the updater in it has shown
            // that it applies an update.
            UpdaterPackage = d.Broken == TBroken::UpdaterStored0644
                                 ? test::ProgramVersionFile(test::BuiltUpdater, 2)
                             : d.Broken == TBroken::UpdaterPackageWithoutTrial
                                 ? standIn("standin-updater-without-trial", test::UpdaterWithoutTrial)
                                 : std::string(HV_BINARY_DIR) + "/tests/client/drill_exits_at_once";
            const std::string build = Root / "build-updater";
            fs::create_directories(build);
            fs::create_symlink(UpdaterPackage, build + "/hvediclientupd");
            ASSERT_NO_FATAL_FAILURE(Pack(d.Broken == TBroken::UpdaterStored0644 ? "mode644" : "unix",
                                         Root / "updates/updater.zip", {build + "/hvediclientupd"}));
        }
        if (d.Server == TServer::RefusesRegistrationUpdaterPackage)
            return; // no application is offered
        const bool link = d.Server == TServer::RefusesRegistrationUnpackable;
        const std::string zip = Root / "updates/application.zip";
        const std::string cacheFolder = std::string(HV_BINARY_DIR) + "/tests/client/drill-packages";
        fs::create_directories(cacheFolder);
        // Named after the programs' builds. The rows that apply and those that fail part way share
        // a package (the folder differs).
        const std::string cached =
            cacheFolder + "/" + fs::path(Package["hvediclient"]).filename().string() + "-" +
            std::to_string(int(GetParam().Package)) +
            (GetParam().Outcome == TOutcome::RefusedByManifest ? "-refused" : "") +
            (Package.count("hvediclientupd") ? "-" + fs::path(Package["hvediclientupd"]).filename().string()
                                             : std::string()) +
            (d.Broken == TBroken::VersionNotBumped ? "-v1manifest" : "") + (link ? "-link" : "") +
            (d.Manifest == TManifestKind::DeleteJournal        ? "-deletejournal"
             : d.Manifest == TManifestKind::StopWithoutRestart ? "-norestart"
                                                               : "") +
            ".zip";
        // Rows that run side by side make each package once: the others wait for it.
        struct TLock {
            int Fd;
            ~TLock() { ::close(Fd); }
        } lock{::open((cached + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
        ASSERT_GE(lock.Fd, 0);
        ASSERT_EQ(::flock(lock.Fd, LOCK_EX), 0);
        if (!fs::exists(cached)) {
            // Every file under its own name (links: the packers read what they point to).
            const std::string build = Root / "build";
            fs::create_directories(build);
            std::vector<std::string> files;
            for (const auto& [name, path] : Package) {
                files.push_back(build + "/" + name);
                fs::create_symlink(path, files.back());
            }
            const std::string tmp = cached + ".tmp-" + std::to_string(::getpid());
            if (GetParam().Package == TPackage::Packer && !link) {
                TTarvikPkZipCompress packer(nullptr);
                packer.AddFiles(tmp, files);
            } else {
                ASSERT_NO_FATAL_FAILURE(Pack(link                                         ? "link"
                                             : GetParam().Package == TPackage::WindowsZip ? "windows"
                                                                                          : "dot",
                                             tmp, files));
            }
            fs::rename(tmp, cached);
        }
        fs::copy_file(cached, zip);
    }

    // Packs the files with the Python packer in the way kind says.
    void Pack(const std::string& kind, const std::string& zip, const std::vector<std::string>& files) {
        WriteFile(Root / "pack.py", PythonPacker);
        std::vector<std::string> args = {"/usr/bin/python3", Root / "pack.py", zip, kind};
        args.insert(args.end(), files.begin(), files.end());
        pid_t pid = test::SpawnWithOutput(args, Root / "pack.out");
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(Root / "pack.out");
    }

    void StartServer() {
        const TDrill& d = GetParam();
        TPracticeServerConfig c;
        c.DataFolder = Root / "data";
        c.Server.TCPPort = -1;
        c.Server.SuperTCPPort = -1;
        c.Server.ChunkSize = 1 << 20; // several chunks: a download can be cut in the middle
        c.Clients["C1"] = {"C1", "upd-pw", true, {}, false};
        c.Updates.ApplicationFile = Root / "updates/application.zip";
        c.Updates.ApplicationVersion = "2";
        c.Updates.NoUpdateRaises = false;
        if (d.Server == TServer::RefusesRegistrationUpdaterPackage)
            c.Updates.ApplicationFile.clear();
        if (!UpdaterPackage.empty())
            c.Updates.UpdaterFile = Root / "updates/updater.zip"; // offered at every check
        c.Updates.NewFileIDEachOffer =
            d.Server == TServer::NewFileIDEachOffer || d.Server == TServer::RenamesOfferWhileRefusing;
        if (d.Server == TServer::RefusesRegistrationUnpackable ||
            d.Server == TServer::RefusesRegistrationUpdaterPackage ||
            d.Server == TServer::RenamesOfferWhileRefusing)
            c.Clients["C1"].Accept = false; // an account suspended, for a while
        Server = std::make_unique<TPracticeServer>(c);
        Server->Start();
        const std::string password = THalvaneEncryption().EncryptString("upd-pw", "C1");
        WriteFile(Prog + "/SETTINGS.XML",
                  "<?xml version=\"1.0\"?>\r\n<EDIClientSettings><DataLists><Main><ID><![CDATA[C1]]></ID>"
                  "<Password><![CDATA[" +
                      password +
                      "]]></Password></Main><Comms><HTTPBinEnabled>1</HTTPBinEnabled><HTTPURL><![CDATA[" +
                      Server->HTTPURL() +
                      "]]></HTTPURL><TCPEnabled>0</TCPEnabled></Comms><Logging><FileLog>1</FileLog>"
                      "<FileLogFileName><![CDATA[" +
                      Prog +
                      "/client.log]]></FileLogFileName></Logging></DataLists></EDIClientSettings>\r\n");
    }

    pid_t ClientPid() const { return pid_t(std::atoi(ReadFile(Root / "state/hvediclient.pid").c_str())); }
    // When the client service's current process was started (its pid file is written then).
    std::chrono::system_clock::time_point ClientStartTime() const {
        struct stat st {};
        if (::stat((Root / "state/hvediclient.pid").c_str(), &st) != 0)
            return std::chrono::system_clock::time_point::max();
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    }
    // The client service runs the installed program file, and that file is the given version
    // (told by its marker at the end).
    bool ClientRunsInstalledVersion(int version) const {
        const pid_t p = ClientPid();
        struct stat running {
        }, installed{};
        if (p <= 0 || ::stat(("/proc/" + std::to_string(p) + "/exe").c_str(), &running) != 0 ||
            ::stat((Prog + "/hvediclient").c_str(), &installed) != 0 || running.st_ino != installed.st_ino ||
            running.st_dev != installed.st_dev)
            return false;
        const std::string marker = "HVEDICLIENT-TEST-VERSION-" + std::to_string(version) + "\n";
        std::ifstream in(Prog + "/hvediclient", std::ios::binary);
        in.seekg(-std::streamoff(marker.size()), std::ios::end);
        std::string tail(marker.size(), '\0');
        in.read(tail.data(), std::streamsize(tail.size()));
        return tail == marker;
    }
    // Everything around the program folder except what the run itself writes.
    std::map<std::string, std::string> Outside() const {
        return test::InstalledTree(Root.Path(), [](const std::string& rel) {
            return rel == "prog" || rel == "state" || rel == "data" || rel == "work";
        });
    }
    std::string Diagnose() const {
        std::string calls;
        for (const auto& c : Server->Calls())
            calls += c.Text() + "\n";
        std::string clientLog;
        for (const auto& e : fs::directory_iterator(Prog))
            if (e.path().filename().string().rfind("client-", 0) == 0)
                clientLog += ReadFile(e.path().string());
        return "calls:\n" + calls + "\nclient log:\n" + clientLog + "\nclient service:\n" +
               ReadFile(Root / "state/hvediclient.log") + "\nupdater service:\n" +
               ReadFile(Root / "state/hvediclientupd.log") + "\nAUTOUPDATE.LOG:\n" +
               ReadFile(Prog + "/AUTOUPDATE.LOG");
    }

    // Every process of this installation (the services' programs and their supervisors: all that
    // inherited this test's service state folder) stopped at once, then killed, as a power cut.
    void PowerCut() {
        const std::string mark = "HV_SERVICE_STATE_DIR=" + std::string(Root / "state");
        std::vector<pid_t> victims;
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos ||
                pid_t(std::stol(name)) == ::getpid())
                continue;
            std::string env;
            try {
                env = ReadFile(e.path().string() + "/environ");
            } catch (...) {
                continue;
            }
            size_t start = 0;
            for (size_t end; (end = env.find('\0', start)) != std::string::npos; start = end + 1)
                if (env.compare(start, end - start, mark) == 0)
                    victims.push_back(pid_t(std::stol(name)));
        }
        for (pid_t p : victims)
            ::kill(p, SIGSTOP);
        for (pid_t p : victims)
            ::kill(p, SIGKILL);
        ASSERT_TRUE(WaitFor(
            [&] {
                for (pid_t p : victims) {
                    std::string stat;
                    try {
                        stat = ReadFile("/proc/" + std::to_string(p) + "/stat");
                    } catch (...) {
                        continue;
                    }
                    const size_t close = stat.rfind(')');
                    if (!stat.empty() && close != std::string::npos && close + 2 < stat.size() &&
                        stat[close + 2] != 'Z')
                        return false;
                }
                return true;
            },
            std::chrono::seconds(30)));
        PowerCutVictims = int(victims.size());
    }
    pid_t UpdaterPid() const { return pid_t(std::atoi(ReadFile(Root / "state/hvediclientupd.pid").c_str())); }
    bool Stopped(pid_t p) const {
        std::string stat;
        try {
            stat = ReadFile("/proc/" + std::to_string(p) + "/stat");
        } catch (...) {
            return false;
        }
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    }
    int ApplicationDownloads() const {
        if (GetParam().Server != TServer::NewFileIDEachOffer &&
            GetParam().Server != TServer::RenamesOfferWhileRefusing)
            return Server->StartedTransfers("application");
        int n = 0;
        for (int i = 1; i <= 200; ++i)
            n += Server->StartedTransfers("application." + std::to_string(i));
        return n;
    }

    test::TTempFolder Root{"hvupddrill"};
    int PowerCutVictims = 0;
    std::string Prog;
    // Version 2: each file's name and where its bytes are.
    std::map<std::string, std::string> Package;
    // The updater the server's updater package brings, or "".
    std::string UpdaterPackage;
    std::unique_ptr<TPracticeServer> Server;
};

TEST_P(AppUpdateDrill, EndsWithOneVersionWholeAndTheClientRegistered) {
    const TDrill d = GetParam();
    ASSERT_NO_FATAL_FAILURE(BuildPackage());
    StartServer();
    const auto before = InstalledState(Prog);
    const auto outside = Outside();
    // What version 2 installed whole looks like: every file of the package, the rest as it was.
    auto after = before;
    for (const auto& [name, path] : Package)
        after[name] = test::FileFingerprint(path) + (IsProgram(name) ? " [x]" : "");
    auto expected = NewVersionExpected(d) ? after : before;
    // The server's updater package is installed whatever becomes of the application, executable.
    if (!UpdaterPackage.empty() && d.Broken != TBroken::UpdaterPackageExitsAtOnce &&
        d.Broken != TBroken::UpdaterPackageWithoutTrial)
        expected["hvediclientupd"] = test::FileFingerprint(UpdaterPackage) + " [x]";
    const int expectedVersion = NewVersionExpected(d) ? 2 : 1;

    // Both programs install their services side by side.
    pid_t installs[] = {
        test::SpawnWithOutput({Prog + "/hvediclient", "/install", "/silent"}, Root / "work/install1.out"),
        test::SpawnWithOutput({Prog + "/hvediclientupd", "/install", "/silent"}, Root / "work/install2.out")};
    for (pid_t pid : installs) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << ReadFile(Root / "work/install1.out") << ReadFile(Root / "work/install2.out");
    }
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("HVEDIClient"));
    auto start = std::chrono::steady_clock::now();
    int byHandStatus = -1;

    // A power cut, then the boot: both services start at boot, one after the other, in the row's
    // order.
    const auto cutAndBoot = [&](bool clientFirst) {
        ASSERT_NO_FATAL_FAILURE(PowerCut());
        start = std::chrono::steady_clock::now();
        for (const char* service : clientFirst ? std::vector<const char*>{"HVEDIClient", "HVEDIClientUpd"}
                                               : std::vector<const char*>{"HVEDIClientUpd", "HVEDIClient"})
            TarvikServicesLib::StartLocalService(service);
    };
    const auto rolledBack = [&] {
        const auto lines = test::UpdateLogLines(Prog);
        return std::find(lines.begin(), lines.end(), "Rollback finished") != lines.end() &&
               !TarvikServicesLib::IsLocalServiceRunning("HVEDIClientUpd") &&
               TarvikServicesLib::IsLocalServiceRunning("HVEDIClient");
    };
    if (RebootAfterRollback(d.Event)) {
        ASSERT_TRUE(WaitFor(rolledBack, std::chrono::seconds(120))) << Diagnose();
        ASSERT_NO_FATAL_FAILURE(cutAndBoot(d.Event == TEvent::RebootAfterRollbackClientFirst));
    } else if (PowerCutWhileUnpacking(d.Event)) {
        // The client stops itself in the middle of unpacking.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(KillFlag()) && Stopped(ClientPid()); },
                            std::chrono::seconds(120)))
            << "the client never got to unpack\n"
            << Diagnose();
        EXPECT_FALSE(fs::exists(Prog + "/$APPUPDATE$")) << "nothing is staged before the unpack is whole";
        ASSERT_NO_FATAL_FAILURE(cutAndBoot(d.Event == TEvent::PowerCutUnpackingClientFirst));
    } else if (d.Event != TEvent::None) {
        // The updater stops itself at the event's point.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(KillFlag()) && Stopped(UpdaterPid()); },
                            std::chrono::seconds(120)))
            << "the event's point was never reached\n"
            << Diagnose();
        if (d.Event == TEvent::OperatorStartsClient) {
            TarvikServicesLib::StartLocalService("HVEDIClient");
            ::kill(UpdaterPid(), SIGCONT);
        } else if (d.Event == TEvent::OperatorRunsUpdater) {
            // The second updater leaves the update to the one at work and says so.
            pid_t byHand =
                test::SpawnWithOutput({Prog + "/hvediclientupd", "/standalone"}, Root / "work/by-hand.out");
            ASSERT_TRUE(WaitFor([&] { return ::waitpid(byHand, &byHandStatus, WNOHANG) == byHand; },
                                std::chrono::seconds(60)))
                << Diagnose();
            ::kill(UpdaterPid(), SIGCONT);
        } else {
            ASSERT_NO_FATAL_FAILURE(cutAndBoot(d.Event == TEvent::PowerCutClientFirst));
        }
    }
    if (d.Server == TServer::RenamesOfferWhileRefusing) {
        // The offer renamed at every question while the registration stays refused: the trial of
        // the new client fails; the restored client asks every second for a while, then the account
        // is accepted again.
        ASSERT_TRUE(WaitFor(rolledBack, std::chrono::seconds(120))) << Diagnose();
        const size_t asked = Server->CallsOf("ClientUpdateSvc", "UpdateToProduct").size();
        ASSERT_TRUE(
            WaitFor([&] { return Server->CallsOf("ClientUpdateSvc", "UpdateToProduct").size() >= asked + 8; },
                    std::chrono::seconds(60)))
            << Diagnose();
        Server->SetClientAccept("C1", true);
    }
    if (d.Server == TServer::RefusesRegistrationUnpackable ||
        d.Server == TServer::RefusesRegistrationUpdaterPackage) {
        // Refused for a while: a few registrations after the offer was seen, then accepted again.
        ASSERT_TRUE(
            WaitFor([&] { return Server->CallsOf("EDIClientRegisterSvc", "RegisterClient").size() >= 5; },
                    std::chrono::seconds(60)))
            << Diagnose();
        Server->SetClientAccept("C1", true);
    }

    // The end state: the updater gone and the folder whole, the client of the expected version
    // running, and that client process registered (its registration or a keep-alive accepted).
    const bool settled = WaitFor(
        [&] {
            if (TarvikServicesLib::IsLocalServiceRunning("HVEDIClientUpd") || IsUpdateTransactionOpen(Prog) ||
                UpdateTransactionState(Prog) != TUpdateTransactionState::None ||
                !TarvikServicesLib::IsLocalServiceRunning("HVEDIClient") ||
                !ClientRunsInstalledVersion(expectedVersion))
                return false;
            const auto since = ClientStartTime();
            for (const auto& c : Server->CallsOf("EDIClientRegisterSvc", "RegisterClient"))
                if (c.Time >= since && c.Outcome == "result True (accepted)")
                    return true;
            for (const auto& c : Server->CallsOf("EDIClientSvc", "StillAlive"))
                if (c.Time >= since && c.Outcome == "ok")
                    return true;
            return false;
        },
        std::chrono::seconds(120));
    // For the record of how long a row takes to settle, and its end state.
    std::cout << "end state: " << (settled ? "settled" : "NOT settled") << " after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       start)
                     .count()
              << " ms; version " << expectedVersion << " expected, "
              << (ClientRunsInstalledVersion(expectedVersion) ? "running" : "NOT running") << "; "
              << ApplicationDownloads() << " application download(s), " << Server->StartedTransfers("updater")
              << " updater download(s); "
              << (PowerCutVictims ? std::to_string(PowerCutVictims) + " processes cut; " : std::string())
              << (InstalledState(Prog) == expected ? "folder whole" : "folder NOT as expected") << "\n";
    ASSERT_TRUE(settled) << Diagnose();

    EXPECT_EQ(InstalledState(Prog), expected) << Diagnose();
    EXPECT_EQ(ApplicationDownloads(), DownloadsExpected(d)) << Diagnose();
    if (!UpdaterPackage.empty()) {
        EXPECT_EQ(Server->StartedTransfers("updater"), 1) << Diagnose();
    }
    EXPECT_EQ(Outside(), outside);
    // An update that was applied leaves no staging folder behind, also one whose removal the power
    // cut in the middle.
    if (NewVersionExpected(d)) {
        EXPECT_FALSE(fs::exists(Prog + "/$APPUPDATE$")) << Diagnose();
    }
    if (d.Kill != TKill::None || (d.Event != TEvent::None && !RebootAfterRollback(d.Event))) {
        EXPECT_TRUE(fs::exists(KillFlag())) << "the kill point was never reached\n" << Diagnose();
    }
    // A new program that does not work is named in the updater's record.
    const std::string log = ReadFile(Prog + "/AUTOUPDATE.LOG");
    if (d.Event == TEvent::OperatorRunsUpdater) {
        EXPECT_TRUE(WIFEXITED(byHandStatus) && WEXITSTATUS(byHandStatus) == 1)
            << ReadFile(Root / "work/by-hand.out");
        EXPECT_NE(ReadFile(Root / "work/by-hand.out").find("Another updater is at work on"),
                  std::string::npos)
            << ReadFile(Root / "work/by-hand.out");
    }
    // AUTOUPDATE.LOG names the proof that was missing.
    if (ClientBroken(d.Broken) && d.Event == TEvent::None && d.Manifest == TManifestKind::Normal) {
        const std::string missing = d.Broken == TBroken::ClientNeverRegisters
                                        ? "The new client did not register"
                                    : d.Broken == TBroken::ClientRegistersThenCrashes
                                        ? "The new client did not keep working: process "
                                        : "The new client did not start";
        EXPECT_NE(log.find("EXCEPTION: EAppUpdateError - " + missing), std::string::npos) << Diagnose();
    }
    if (d.Server == TServer::RenamesOfferWhileRefusing) {
        EXPECT_NE(log.find("EXCEPTION: EAppUpdateError - The new client did not register"), std::string::npos)
            << Diagnose();
    }
    if (UpdaterBroken(d.Broken) && d.Event == TEvent::None) {
        EXPECT_NE(log.find("The new updater cannot apply an update: " + Prog + "/hvediclientupd (it "),
                  std::string::npos)
            << Diagnose();
    }
    if (d.Broken == TBroken::UpdaterPackageExitsAtOnce) {
        EXPECT_NE(Diagnose().find("was not installed: the new updater: it ended with exit code 1"),
                  std::string::npos)
            << Diagnose();
    }
    // Refused for the step it skips.
    const char* skipped =
        d.Broken == TBroken::UpdaterWithoutRollback
            ? "it did not put version 1 back when the new client of a small update never registered"
            : "it kept a small update whose new client never registered";
    if (d.Broken == TBroken::UpdaterWithoutTrial || d.Broken == TBroken::UpdaterWithoutRollback) {
        EXPECT_NE(log.find(std::string("The new updater cannot apply an update: ") + Prog +
                           "/hvediclientupd (" + skipped),
                  std::string::npos)
            << Diagnose();
    }
    if (d.Broken == TBroken::UpdaterPackageWithoutTrial) {
        EXPECT_NE(Diagnose().find(std::string("was not installed: the new updater: ") + skipped),
                  std::string::npos)
            << Diagnose();
    }
    if (d.Manifest == TManifestKind::DeleteJournal) {
        EXPECT_NE(log.find("names the updater's own folder: $APPUPDATEBACKUP$/journal"), std::string::npos)
            << Diagnose();
    }
    if (d.Manifest == TManifestKind::StopWithoutRestart) {
        EXPECT_NE(log.find("Restarting service: HVEDIClient"), std::string::npos) << Diagnose();
    }
    // A package that was tried and undone is not applied again at the boot; one whose unpack the
    // power cut is applied once, whole.
    if (RebootAfterRollback(d.Event) || PowerCutWhileUnpacking(d.Event)) {
        const auto lines = test::UpdateLogLines(Prog);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "InternalUpdateFiles"), 1) << Diagnose();
    }
    for (const auto& e : fs::directory_iterator(Prog))
        EXPECT_EQ(e.path().filename().string().find(".unpack-"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Drills, AppUpdateDrill, ::testing::ValuesIn(AllDrills()), DrillName);
INSTANTIATE_TEST_SUITE_P(BrokenDrills, AppUpdateDrill, ::testing::ValuesIn(BrokenDrills()), DrillName);

} // namespace
} // namespace hv
