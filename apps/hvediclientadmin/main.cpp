// hvediclientadmin: the administrator's window for the EDI client installed in the same folder.
#include "admin/AdminPrompter.h"
#include "admin/EDIClientAdminMainForm.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CrashReporter.h"
#include "foundation/system/ProcessesLib.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

namespace {

// Errors that escape an event handler end in the application's error box, never in Qt's event loop.
class TAdminApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            QMessageBox::critical(activeWindow(), hv::AdminApplicationTitle, QString::fromUtf8(e.what()));
        } catch (...) {
            QMessageBox::critical(activeWindow(), hv::AdminApplicationTitle, "Unknown error");
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    hv::MadExceptLibInstance().InitComboService(false);
    TAdminApplication app(argc, argv);
    TAdminApplication::setApplicationName(hv::AdminApplicationTitle);
    TAdminApplication::setApplicationDisplayName(hv::AdminApplicationTitle);

    // The settings file and the services belong to root.
    if (!hv::TarvikProcessesLib::IsCurrentProcessRunAsAdmin()) {
        QMessageBox::critical(nullptr, "Error",
                              QString::fromStdString("Application must be \"Run as Administrator\":\r\n" +
                                                     hv::TarvikLib::GetModuleFileName()));
        return 1;
    }

    hv::TEDIClientAdminMainForm form;
    form.adjustSize();
    if (const QScreen* screen = form.screen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    form.show();
    return app.exec();
}
