// hvediclientadmin: the administrator's window for the EDI client installed in the same folder.
#include "admin/AdminPrompter.h"
#include "admin/EDIClientAdminMainForm.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CrashReporter.h"
#include "foundation/system/ProcessesLib.h"
#include "foundation/text/CommandLineSwitches.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const Help =
    "hvediclientadmin: the Halvane EDI Client Administration window. It edits the settings of the\n"
    "client installed in the same folder (SETTINGS.XML: its identity at the server, the server\n"
    "connection and its encryption, diagnostic logging) and installs, removes, starts and stops the\n"
    "client's and the updater's services.\n"
    "\n"
    "Usage: hvediclientadmin\n"
    "  -h, --help  show this text and end\n"
    "It takes no other parameters. It needs root rights and a display: an X11 or Wayland session\n"
    "(DISPLAY or WAYLAND_DISPLAY), or the Qt platform that QT_QPA_PLATFORM names.\n";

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

// While the application opens its display, Qt's messages are held back: when no display can be
// opened, Qt ends the program with a fatal message (an abort, which would look like a crash); we
// say what is missing and end with exit code 1 instead.
std::vector<std::string> GOpeningMessages;

void OpeningDisplayMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        GOpeningMessages.push_back(message.toStdString());
        return;
    }
    std::string text = "hvediclientadmin needs a display and cannot open one";
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland))
        text += " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    text += ". Start it in a desktop session, or with DISPLAY naming a running X server.\n";
    if (!GOpeningMessages.empty())
        text += "The window system said: " + GOpeningMessages.front() + "\n";
    std::cerr << text << std::flush;
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    // Nothing is touched before the command line is answered.
    if (auto code = hv::AnswerHelpOrRefuse(hv::TCommandLineSwitches(argc, argv), {}, "hvediclientadmin", Help,
                                           std::cout, std::cerr))
        return *code;

    hv::MadExceptLibInstance().InitComboService(false);
    const QtMessageHandler previous = qInstallMessageHandler(OpeningDisplayMessages);
    TAdminApplication app(argc, argv);
    qInstallMessageHandler(previous);
    for (const std::string& message : GOpeningMessages)
        std::cerr << message << "\n";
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
