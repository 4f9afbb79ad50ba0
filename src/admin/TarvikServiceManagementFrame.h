#pragma once
// A panel with four buttons that install, uninstall, start and stop a set of services whose program
// files lie in one folder. The buttons follow the state of the primary service.
#include "foundation/Exception.h"

#include <QFrame>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QPushButton;

namespace hv {

HV_DECLARE_EXCEPTION(EServiceManagementError, Exception);

struct TTarvikServiceManagementService {
    bool Primary = false;        // the service whose state drives the buttons
    std::string ServiceName;
    std::string ServiceNameDist; // distinguishing suffix; empty for none
    std::string FileNameNoPath;  // the program file in the folder
    bool IncludeInStart = false; // Start and Stop act on it
};
using TTarvikServiceManagementServices = std::vector<TTarvikServiceManagementService>;

class TfraTarvikServiceManagement : public QFrame {
    Q_OBJECT
public:
    explicit TfraTarvikServiceManagement(QWidget* parent = nullptr);

    // Raises "Services array has no elements" and "Service EXE does not exist: " + name.
    void Init(const TTarvikServiceManagementServices& Services, const std::string& BaseDir);
    void RefreshServicesStatus() { UpdateButtonStates(); }
    static std::string QualifiedServiceName(const std::string& ServiceName, const std::string& ServiceNameDist);

    // The handlers of the four buttons; they raise to the caller.
    void bbnInstallSvcClick();
    void bbnUninstallSvcClick();
    void bbnStartSvcClick();
    void bbnStopSvcClick();

    // Replaces what a click on "Start Service" does (the owning window asks about unsaved changes
    // first); errors of every button go to the error handler.
    void SetStartSvcHandler(std::function<void()> handler) { FStartSvcHandler = std::move(handler); }
    void SetErrorHandler(std::function<void(const std::exception&)> handler) { FErrorHandler = std::move(handler); }

    // How long an install or uninstall program may run before it is ended and reported as failed.
    void SetProgramTimeout(std::chrono::milliseconds timeout) { FProgramTimeout = timeout; }

    QPushButton* bbnInstallSvc;
    QPushButton* bbnUninstallSvc;
    QPushButton* bbnStartSvc;
    QPushButton* bbnStopSvc;

private:
    void UpdateButtonStates();
    void RunServicePrograms(bool install);
    void Clicked(const std::function<void()>& action);

    TTarvikServiceManagementServices FServices;
    std::string FBaseDir;
    std::function<void()> FStartSvcHandler;
    std::function<void(const std::exception&)> FErrorHandler;
    std::chrono::milliseconds FProgramTimeout{std::chrono::minutes(2)};
};

} // namespace hv
