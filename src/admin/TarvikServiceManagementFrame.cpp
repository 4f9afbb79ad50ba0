/*
 * Builds a panel of four buttons that act on a list of services whose program files lie in one
 * folder, and keeps each button's enabled state in step with the primary service. Every button
 * stays disabled until Init has checked the list and the program files, stored them and refreshed
 * the buttons. Each click runs through Clicked, which passes an exception to the error handler
 * when one is set. Install and uninstall run each service's program hidden and wait for it, and
 * refresh the buttons even when they raise; start and stop call the service library for the
 * services marked IncludeInStart.
 */
#include "admin/TarvikServiceManagementFrame.h"

#include "foundation/system/ProcessesLib.h"
#include "foundation/system/ServicesLib.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <filesystem>

namespace hv {
namespace {

// The hourglass for as long as a handler works, also when it ends with an error.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    // Not copyable: a copy would restore the cursor a second time.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The program path in single quotes, so that a folder with spaces or quotes in its name still
// names one program when the command line is split into arguments.
std::string QuotedPath(const std::string& path) {
    // Each quote inside the path closes the quoted text, adds an escaped quote and reopens it:
    // "/opt/it's/svc" becomes "'/opt/it'\''s/svc'".
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace

TfraTarvikServiceManagement::TfraTarvikServiceManagement(QWidget* parent) : QFrame(parent) {
    setObjectName("ServiceMan");
    auto* layout = new QGridLayout(this);
    auto makeButton = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(name);
        // Disabled until Init runs UpdateButtonStates, so nothing can be clicked before the
        // service list and folder are known.
        b->setEnabled(false);
        return b;
    };
    bbnInstallSvc = makeButton("bbnInstallSvc", "Install Services");
    bbnUninstallSvc = makeButton("bbnUninstallSvc", "Uninstall Services");
    bbnStartSvc = makeButton("bbnStartSvc", "Start Service");
    bbnStopSvc = makeButton("bbnStopSvc", "Stop Service");
    layout->addWidget(bbnInstallSvc, 0, 0);
    layout->addWidget(bbnUninstallSvc, 0, 1);
    layout->addWidget(bbnStartSvc, 1, 0);
    layout->addWidget(bbnStopSvc, 1, 1);
    // Every button's work goes through Clicked, so its exceptions reach the error handler when one
    // is set.
    connect(bbnInstallSvc, &QPushButton::clicked, this, [this] { Clicked([this] { bbnInstallSvcClick(); }); });
    connect(bbnUninstallSvc, &QPushButton::clicked, this, [this] { Clicked([this] { bbnUninstallSvcClick(); }); });
    connect(bbnStartSvc, &QPushButton::clicked, this, [this] {
        Clicked([this] {
            // A set start handler runs in place of bbnStartSvcClick; its exceptions still go
            // through Clicked.
            if (FStartSvcHandler)
                FStartSvcHandler();
            else
                bbnStartSvcClick();
        });
    });
    connect(bbnStopSvc, &QPushButton::clicked, this, [this] { Clicked([this] { bbnStopSvcClick(); }); });
}

void TfraTarvikServiceManagement::Clicked(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        // With no error handler the exception is raised again out of the slot; exceptions not
        // derived from std::exception are not caught here.
        if (!FErrorHandler)
            throw;
        FErrorHandler(e);
    }
}

std::string TfraTarvikServiceManagement::QualifiedServiceName(const std::string& ServiceName,
                                                              const std::string& ServiceNameDist) {
    // "Svc" with suffix "B" gives "Svc_B"; with an empty suffix the name stays "Svc".
    return ServiceNameDist.empty() ? ServiceName : ServiceName + "_" + ServiceNameDist;
}

void TfraTarvikServiceManagement::Init(const TTarvikServiceManagementServices& Services, const std::string& BaseDir) {
    if (Services.empty())
        throw EServiceManagementError("Services array has no elements");
    std::string dir = BaseDir;
    // The separator lets dir + FileNameNoPath form a path; an empty BaseDir stays empty, so the
    // files are looked up relative to the current directory.
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    // The programs are looked for where they will be run from.
    for (const auto& service : Services)
        if (!std::filesystem::is_regular_file(dir + service.FileNameNoPath))
            throw EServiceManagementError("Service EXE does not exist: " + service.ServiceName);
    // Stored only after every file was found, so a failed Init leaves the earlier list and folder
    // as they were.
    FServices = Services;
    FBaseDir = dir;
    UpdateButtonStates();
}

void TfraTarvikServiceManagement::UpdateButtonStates() {
    const TTarvikServiceManagementService* primary = nullptr;
    // The first service marked Primary decides; with none, all four buttons end up disabled.
    for (const auto& service : FServices)
        if (service.Primary) {
            primary = &service;
            break;
        }
    bool installed = false;
    bool running = false;
    if (primary) {
        const std::string name = QualifiedServiceName(primary->ServiceName, primary->ServiceNameDist);
        installed = TarvikServicesLib::IsLocalServiceInstalled(name);
        // Whether it runs is asked only when it is installed.
        running = installed && TarvikServicesLib::IsLocalServiceRunning(name);
    }
    bbnInstallSvc->setEnabled(primary && !installed);
    bbnUninstallSvc->setEnabled(primary && installed);
    bbnStartSvc->setEnabled(primary && installed && !running);
    bbnStopSvc->setEnabled(primary && installed && running);
}

void TfraTarvikServiceManagement::RunServicePrograms(bool install) {
    TWaitCursor wait;
    struct TRefresh {
        TfraTarvikServiceManagement* frame;
        // Refreshes the buttons when the function ends, also when it raises part way through the
        // list.
        ~TRefresh() { frame->UpdateButtonStates(); }
    } refresh{this};
    for (const auto& service : FServices) {
        const std::string name = QualifiedServiceName(service.ServiceName, service.ServiceNameDist);
        // A service already in the wanted state is skipped, so a second click finishes a run that
        // stopped part way.
        if (TarvikServicesLib::IsLocalServiceInstalled(name) == install)
            continue;
        std::string params = install ? " /INSTALL /SILENT" : " /UNINSTALL /SILENT";
        // Installing with suffix "B" gives the switches " /INSTALL /SILENT /SERVICENAME B".
        if (!service.ServiceNameDist.empty())
            params += " /SERVICENAME " + service.ServiceNameDist;
        const std::string cmdLine = QuotedPath(FBaseDir + service.FileNameNoPath) + params;
        int exitCode = 0; // the programs report their own failures; the refreshed buttons show the outcome
        // A program that cannot be started or outlives FProgramTimeout raises and stops the loop;
        // the services after it are not run.
        if (!TarvikProcessesLib::CreateProcessAndWait(cmdLine, SW_HIDE, exitCode, FProgramTimeout))
            throw EServiceManagementError("CreateProcessAndWait failed: \r\n\r\n" + cmdLine);
    }
}

void TfraTarvikServiceManagement::bbnInstallSvcClick() { RunServicePrograms(true); }

void TfraTarvikServiceManagement::bbnUninstallSvcClick() { RunServicePrograms(false); }

void TfraTarvikServiceManagement::bbnStartSvcClick() {
    TWaitCursor wait;
    for (const auto& service : FServices) {
        const std::string name = QualifiedServiceName(service.ServiceName, service.ServiceNameDist);
        // Only services marked IncludeInStart that are not already running are started.
        if (service.IncludeInStart && !TarvikServicesLib::IsLocalServiceRunning(name))
            TarvikServicesLib::StartLocalService(name); // the refreshed buttons show the outcome
    }
    UpdateButtonStates();
}

void TfraTarvikServiceManagement::bbnStopSvcClick() {
    TWaitCursor wait;
    for (const auto& service : FServices) {
        const std::string name = QualifiedServiceName(service.ServiceName, service.ServiceNameDist);
        // Only services marked IncludeInStart that are running are stopped; the buttons follow
        // from the refreshed state.
        if (service.IncludeInStart && TarvikServicesLib::IsLocalServiceRunning(name))
            TarvikServicesLib::StopLocalService(name);
    }
    UpdateButtonStates();
}

} // namespace hv
