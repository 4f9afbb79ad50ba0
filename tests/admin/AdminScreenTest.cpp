// The administrator's window on a real (virtual) X display: shown by the window system, captured from
// the screen, and its widget tree as a person reads it.
#include "AdminTestSupport.h"
#include "admin/EDIClientAdminMainForm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <gtest/gtest.h>

namespace hv::test {
namespace {

std::vector<std::string> Shown(const QWidget& root, bool labels) {
    std::vector<std::string> texts;
    if (labels) {
        for (const QLabel* l : root.findChildren<QLabel*>())
            if (l->isVisible())
                texts.push_back(l->text().toStdString());
    } else {
        for (const QGroupBox* g : root.findChildren<QGroupBox*>())
            texts.push_back(g->title().toStdString());
    }
    return texts;
}

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Whether a value cell of the logging grid shows its whole text: the text and the cell's margins fit
// in the part of the value column that lies inside the grid.
bool ShowsWhole(const QTreeWidget& grid, const QTreeWidgetItem* row) {
    const QHeaderView* header = grid.header();
    const int left = header->sectionViewportPosition(1);
    const int right = std::min(left + header->sectionSize(1), grid.viewport()->width());
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    return left >= 0 &&
           QFontMetrics(row->font(1)).horizontalAdvance(row->text(1)) + 2 * margin <= right - left;
}

TEST(AdminWindowOnXvfb, ShowsEveryGroupAndTheFieldsOfTheChosenTransport) {
    App();
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    TSettingsHome home;
    TTempDir state;
    ::setenv("HV_SERVICE_MANAGER", "local", 1);
    ::setenv("HV_SERVICE_STATE_DIR", state.Path().c_str(), 1);
    for (const char* name : {"hvediclient", "hvediclientupd"})
        std::ofstream(home.Dir() + name) << "#!/bin/sh\n";
    home.WriteSettings([](TEDIClientPersistedConfig& c) {
        Item(c, "Main", "ID").SetAsString("5F0C2E5A9B7D4C11A3E8D2F6B1C4A7E9");
        Item(c, "Comms", "HTTPBinEnabled").SetAsBoolean(true);
        Item(c, "Comms", "HTTPURL").SetAsString("http://practice-server:8099/BIN");
        Item(c, "Comms", "Database").SetAsString("PRACTICE");
        Item(c, "Logging", "TCPHost").SetAsString("log-dispatcher.practice.example.org");
        Item(c, "Logging", "FileLog").SetAsBoolean(true);
        Item(c, "Logging", "FileLogFileName").SetAsString("/var/log/hvediclient/practice-main/client.log");
    });
    auto prompter = std::make_shared<TScriptedPrompter>();
    TEDIClientAdminOptions options;
    options.ProgramDir = home.Dir();
    options.SettingsFile = home.SettingsFile();
    options.DefaultLegacyRegistry = false;
    options.Prompter = prompter;
    TEDIClientAdminMainForm form(options);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(prompter->Errors.empty());

    EXPECT_EQ(form.windowTitle().toStdString(), "Halvane EDI Client Administration");
    EXPECT_EQ(Shown(form, false), (std::vector<std::string>{"Client Properties", "Server Connection",
                                                            "Diagnostic Logging", "Service Control"}));
    auto labels = Shown(form, true);
    for (const char* text : {"Halvane EDI Client Administration", "ID", "Password", "Verify", "Transport", "URL",
                             "Database", "Encryption Pass"})
        EXPECT_TRUE(Has(labels, text)) << text;
    EXPECT_FALSE(Has(labels, "Hostname or IP"));
    EXPECT_FALSE(Has(labels, "Port"));
    EXPECT_TRUE(form.edtURL->isVisible());
    EXPECT_FALSE(form.edtHostname->isVisible());
    for (const QPushButton* b : {form.bbnSave, form.bbnClose, form.bbnHelp, form.ServiceMan->bbnInstallSvc,
                                 form.ServiceMan->bbnUninstallSvc, form.ServiceMan->bbnStartSvc,
                                 form.ServiceMan->bbnStopSvc})
        EXPECT_TRUE(b->isVisible());

    // The logging grid shows the dispatcher host and the log file path whole, with its header to
    // resize the columns, and the window can be made larger.
    const auto* frame = form.fraTarvikCodeSitePersistedConfigFrame;
    EXPECT_TRUE(frame->insOptions->header()->isVisible());
    for (const QTreeWidgetItem* row : {frame->insOptionsTCPHost, frame->insOptionsFileLogFilename})
        EXPECT_TRUE(ShowsWhole(*frame->insOptions, row)) << row->text(1).toStdString();
    EXPECT_NE(form.minimumSize(), form.maximumSize());

    // The window as the X server shows it.
    QTest::qWait(200); // let the window manager-less server finish painting the first frame
    const QPixmap shot = form.screen()->grabWindow(form.winId());
    const QImage image = shot.toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), form.width());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << "the captured window is blank";
    const std::string out = std::string(HV_BINARY_DIR) + "/admin-window.png";
    EXPECT_TRUE(image.save(QString::fromStdString(out), "PNG"));
    if (const char* copy = std::getenv("HV_ADMIN_SCREENSHOT"))
        image.save(copy, "PNG");

    // TCP shows host and port in the URL's place.
    form.cbxTransport->setCurrentIndex(1);
    labels = Shown(form, true);
    EXPECT_TRUE(Has(labels, "Hostname or IP"));
    EXPECT_TRUE(Has(labels, "Port"));
    EXPECT_FALSE(Has(labels, "URL"));
    EXPECT_TRUE(form.edtHostname->isVisible());
    EXPECT_EQ(form.edtHostname->geometry(), form.edtURL->geometry());

    // Made larger, the window keeps its new size and the logging grid takes the room.
    const QSize opened = form.size();
    const int gridWidth = frame->insOptions->width();
    form.resize(opened + QSize(200, 100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.size() == opened + QSize(200, 100); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->insOptions->width() >= gridWidth + 150; }));

    prompter->Answers = {TPromptAnswer::No};
    form.close();
    ::unsetenv("HV_SERVICE_MANAGER");
    ::unsetenv("HV_SERVICE_STATE_DIR");
}

} // namespace
} // namespace hv::test
