// The logging settings frame on its own: the grid's rows, edits through the real editor, and the
// "Logging" list it reads and writes.
#include "AdminTestSupport.h"
#include "admin/TarvikCodeSitePersistedConfigFrame.h"
#include "foundation/logging/CodeSitePersistedConfig.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace hv::test {
namespace {

class TCountingCallback : public ITarvikCodeSitePersistedConfigFrameCallback {
public:
    void ConfigChanged() override { ++Changes; }
    int Changes = 0;
};

// The client's own "Logging" list, never read from or written to a file here.
TTarvikDataList& LoggingList() {
    static TEDIClientPersistedConfig config(std::make_shared<THalvaneEncryption>(), "/nonexistent/SETTINGS.XML",
                                            nullptr);
    return *config.ConfigList.FindByConfigName("Logging");
}

class LoggingFrameTest : public ::testing::Test {
protected:
    LoggingFrameTest() {
        Frame.SetCallback(&Callback);
        Frame.show();
    }
    // Types into the value cell of a row through the grid's own editor and commits with Enter.
    void EditRow(QTreeWidgetItem* row, const char* text) {
        Frame.insOptions->editItem(row, 1);
        QLineEdit* editor = nullptr; // the open one; a closed editor waits hidden for its deletion
        for (QLineEdit* e : Frame.insOptions->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                editor = e;
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the view commits and closes its editor on the next turn
    }

    QApplication& FApp = App(); // before any widget
    TCountingCallback Callback;
    TfraTarvikCodeSitePersistedConfigFrame Frame;
};

TEST_F(LoggingFrameTest, RowsInDisplayOrderWithCategoriesInBold) {
    const std::vector<std::pair<QTreeWidgetItem*, std::vector<std::string>>> tree = {
        {Frame.insOptionsDispatcherHost, {"Host", "Port"}},
        {Frame.insOptionsLiveLog, {"Enable"}},
        {Frame.insOptionsFileLog, {"Enable", "Log File Path"}},
    };
    ASSERT_EQ(Frame.insOptions->topLevelItemCount(), 3);
    const std::vector<std::string> categories = {"Dispatcher Host", "Live Logging", "File Logging"};
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* category = Frame.insOptions->topLevelItem(i);
        EXPECT_EQ(category, tree[i].first);
        EXPECT_EQ(category->text(0).toStdString(), categories[i]);
        EXPECT_TRUE(category->font(0).bold());
        ASSERT_EQ(category->childCount(), static_cast<int>(tree[i].second.size()));
        for (int j = 0; j < category->childCount(); ++j) {
            EXPECT_EQ(category->child(j)->text(0).toStdString(), tree[i].second[j]);
            EXPECT_FALSE(category->child(j)->font(0).bold());
        }
    }
}

TEST_F(LoggingFrameTest, LoadingIsSilentEditsReportAndAnEmptiedPortIsSavedAsTheDefault) {
    TTarvikDataList& list = LoggingList();
    list.LookUp("TCPHost")->SetAsString("dispatcher");
    list.LookUp("TCPPort")->SetAsInteger(4000);
    list.LookUp("LiveLog")->SetAsBoolean(true);
    list.LookUp("FileLogFileName")->SetAsString("/var/log/hv/client.log");
    Frame.ConfigToUI(&list);
    EXPECT_EQ(Callback.Changes, 0);
    EXPECT_EQ(Frame.insOptions->currentItem(), Frame.insOptionsTCPHost);
    CodeSiteConfig shown = Frame.UIToConfig();
    EXPECT_TRUE(shown.LiveLog);
    EXPECT_FALSE(shown.FileLog);
    EXPECT_EQ(shown.Host, "dispatcher");
    EXPECT_EQ(shown.Port, 4000);
    EXPECT_EQ(shown.FileLogFilename, "/var/log/hv/client.log");

    EditRow(Frame.insOptionsTCPHost, "otherhost");
    EXPECT_EQ(Callback.Changes, 1);
    EditRow(Frame.insOptionsTCPPort, "12x3"); // the editor takes digits only
    EXPECT_EQ(Frame.insOptionsTCPPort->text(1).toStdString(), "123");
    EditRow(Frame.insOptionsTCPPort, "");
    EXPECT_EQ(Frame.insOptionsTCPPort->text(1).toStdString(), "");
    Frame.UIToConfig(&list);
    EXPECT_EQ(list.LookUp("TCPPort")->AsInteger(), TfraTarvikCodeSitePersistedConfigFrame::DefaultPort);
    EXPECT_EQ(list.LookUp("TCPHost")->AsString(), "otherhost");

    Callback.Changes = 0;
    Frame.ConfigToUI(shown); // loading again reports nothing
    EXPECT_EQ(Callback.Changes, 0);
}

// The port row holds TCP port numbers only; a port no socket can have (from an older file) is saved
// as the default.
TEST_F(LoggingFrameTest, ThePortRowHoldsOnlyTCPPortNumbers) {
    const std::pair<const char*, const char*> typed[] = {
        {"65535", "65535"}, {"65536", "6553"}, {"99999", "9999"}, {"70000", "7000"}, {"0", ""}, {"8080", "8080"}};
    for (const auto& [keys, shown] : typed) {
        SCOPED_TRACE(keys);
        EditRow(Frame.insOptionsTCPPort, keys);
        EXPECT_EQ(Frame.insOptionsTCPPort->text(1).toStdString(), shown);
    }
    TTarvikDataList& list = LoggingList();
    list.LookUp("TCPPort")->SetAsInteger(99999);
    Frame.ConfigToUI(&list);
    Frame.UIToConfig(&list);
    EXPECT_EQ(list.LookUp("TCPPort")->AsInteger(), TfraTarvikCodeSitePersistedConfigFrame::DefaultPort);
}

TEST_F(LoggingFrameTest, CheckRowsAreTrueOnlyForTheirCheckedText) {
    QTreeWidgetItem* row = Frame.insOptionsFileLogEnable;
    const std::vector<std::pair<const char*, bool>> texts = {
        {"True", true}, {"true", false}, {"TRUE", false}, {"False", false}, {"", false}, {"1", false}};
    for (const auto& [text, value] : texts) {
        SCOPED_TRACE(text);
        row->setText(1, text);
        EXPECT_EQ(TarvikInspectorLib::GetTextCheckRowValue(row), value);
    }
    // Ticking the box (what the view does on a click) writes the row's checked text.
    TarvikInspectorLib::SetTextCheckRowValue(row, false);
    EXPECT_EQ(row->checkState(1), Qt::Unchecked);
    Callback.Changes = 0;
    row->setCheckState(1, Qt::Checked);
    EXPECT_EQ(row->text(1).toStdString(), "True");
    EXPECT_TRUE(Frame.UIToConfig().FileLog);
    EXPECT_EQ(Callback.Changes, 1);
    row->setCheckState(1, Qt::Unchecked);
    EXPECT_EQ(row->text(1).toStdString(), "False");
}

// The grid's header shows, and dragging the border between its two sections resizes the columns.
TEST_F(LoggingFrameTest, ColumnsAreResizedByDraggingTheHeader) {
    Frame.resize(500, 300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame));
    QHeaderView* header = Frame.insOptions->header();
    EXPECT_FALSE(Frame.insOptions->isHeaderHidden());
    ASSERT_TRUE(header->isVisible());
    EXPECT_EQ(Frame.insOptions->headerItem()->text(0).toStdString(), "Property");
    EXPECT_EQ(Frame.insOptions->headerItem()->text(1).toStdString(), "Value");
    for (int column : {0, 1})
        EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive) << column;

    const int before = header->sectionSize(0);
    const QPoint border(header->sectionViewportPosition(0) + before - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, border);
    for (int step = 10; step <= 60; step += 10)
        QTest::mouseMove(header->viewport(), border + QPoint(step, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, border + QPoint(60, 0));
    EXPECT_EQ(header->sectionSize(0), before + 60);
    EXPECT_EQ(Frame.insOptions->columnWidth(0), before + 60);
}

} // namespace
} // namespace hv::test
