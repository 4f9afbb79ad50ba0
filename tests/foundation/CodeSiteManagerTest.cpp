/*
 * Tests for the logger manager, the main, listener and update loggers, and the status helpers.
 * Each test sends its output to one in-memory destination and reads the entries back from it. The
 * tests check how the manager registers and recolours loggers, how it points them at a TCP viewer,
 * which kinds of entry each logger sends, what blocks the app status sends, and how settings are
 * copied into a logger.
 */
#include "foundation/logging/CodeSiteManager.h"
#include "foundation/logging/CodeSiteLib.h"
#include "foundation/Exception.h"
#include "foundation/text/HalvaneAllAppsConsts.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// Before each test, the shared dispatcher's destinations are replaced by this test's memory
// destination. After the test they are emptied, so one test's destination never receives another
// test's entries.
class CodeSiteManager : public ::testing::Test {
protected:
    void SetUp() override { TCodeSiteDispatcher::Instance().SetDestinations({FMemory}); }
    void TearDown() override { TCodeSiteDispatcher::Instance().SetDestinations({}); }
    // gtest builds a new fixture object for each test, so every test starts with an empty memory
    // destination.
    std::shared_ptr<TMemoryLogDestination> FMemory = std::make_shared<TMemoryLogDestination>();
};

TEST_F(CodeSiteManager, RegistersTheMainLoggerAndRecoloursEveryLogger) {
    TTarvikCodeSiteManager manager;
    // A new manager already holds one logger, the main one. So Add returns the next index: 1 for
    // a, 2 for b, and 3 when the main logger is added again, which shows a duplicate is not
    // refused.
    ASSERT_EQ(manager.Count(), 1u);
    EXPECT_EQ(&manager.Item(0), &CodeSite());
    TCodeSiteLogger a("A"), b("B");
    EXPECT_EQ(manager.Add(a), 1);
    EXPECT_EQ(manager.Add(b), 2);
    EXPECT_EQ(manager.Add(CodeSite()), 3); // the start-up adds the main logger once more
    const auto& colors = HalvaneAllAppsConsts().CodeSite.Colors.EDIClient;
    // Setting a colour on the manager sets it on every logger it holds, including the main one.
    manager.SetCategoryColor(colors.Color);
    manager.SetCategoryFontColor(colors.FontColor);
    for (TCodeSiteLogger* l : {&CodeSite(), &a, &b}) {
        EXPECT_EQ(l->CategoryColor(), colors.Color);
        EXPECT_EQ(l->CategoryFontColor(), colors.FontColor);
    }
    TCodeSiteLogger late("Late");
    manager.Add(late); // a logger added later takes the current colours
    EXPECT_EQ(late.CategoryColor(), colors.Color);
    // Before this call the manager holds 5 entries (main, a, b, main again, late). The count of 4
    // shows Remove takes out one entry.
    manager.Remove(a);
    EXPECT_EQ(manager.Count(), 4u);
}

TEST_F(CodeSiteManager, ConnectUsingTcpPointsEveryLoggerAtTheViewer) {
    TTarvikCodeSiteManager manager;
    TCodeSiteLogger listener(ListenerLoggerCategory), automated(AutomatedTestLoggerCategory);
    manager.Add(listener);
    manager.Add(automated);
    // Every registered logger gets the same host and port.
    manager.ConnectUsingTcp("127.0.0.1", 5000);
    for (size_t i = 0; i < manager.Count(); ++i) {
        EXPECT_EQ(manager.Item(i).TcpHost(), "127.0.0.1");
        EXPECT_EQ(manager.Item(i).TcpPort(), 5000);
    }
    // Called with no arguments, it falls back to localhost:3434, the same defaults as the TCPHost
    // and TCPPort items of the persisted logging list.
    manager.ConnectUsingTcp();
    EXPECT_EQ(listener.TcpHost(), "localhost");
    EXPECT_EQ(listener.TcpPort(), 3434);
}

TEST_F(CodeSiteManager, LoggersSendEveryKindAndTheUpdateLoggerStaysSilent) {
    // Five calls below produce five entries, in this order: listener warning, hex dump, exception,
    // method enter, method exit. The update text is not among them.
    ListenerCodeSite().SendWarning("listener warning");
    UpdateCodeSite().Send("update text");
    // The byte count is passed explicitly. The dump is written as upper-case hex pairs separated
    // by a space.
    CodeSite().SendHex("bytes", "\x0B\xFF", 2);
    CodeSite().SendException("while saving", hv::Exception("disk full"));
    { HV_TRACE_METHOD("TThing.Work"); }
    auto entries = FMemory->Entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].Category, "Listener");
    EXPECT_EQ(entries[0].Kind, TLogKind::Warning);
    EXPECT_EQ(entries[1].Kind, TLogKind::HexDump);
    EXPECT_EQ(entries[1].Value, "0B FF");
    EXPECT_EQ(entries[2].Value, "disk full");
    EXPECT_EQ(entries[3].Kind, TLogKind::EnterMethod);
    EXPECT_EQ(entries[4].Kind, TLogKind::ExitMethod);
    EXPECT_FALSE(FMemory->Contains("update text"));
    EXPECT_EQ(UpdateCodeSite().Category(), "Update");
}

TEST_F(CodeSiteManager, AppStatusInfoSendsFourBlocksInOrder) {
    TCodeSiteLogger logger("Status");
    // With false, four name-value blocks are sent. With true, a separator comes first, giving five
    // entries.
    TarvikCodeSiteLib::SendAppStatusInfo(logger, false);
    auto entries = FMemory->Entries();
    ASSERT_EQ(entries.size(), 4u);
    const char* names[] = {"System Information", "Version Information", "Memory Status", "Heap Status"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].Kind, TLogKind::NameValue);
        EXPECT_EQ(entries[i].Text, names[i]);
        EXPECT_FALSE(entries[i].Value.empty()) << names[i];
    }
    EXPECT_NE(entries[2].Value.find("MemTotal:"), std::string::npos);
    FMemory->Clear();
    TarvikCodeSiteLib::SendAppStatusInfo(logger, true);
    entries = FMemory->Entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].Kind, TLogKind::Separator);
}

TEST_F(CodeSiteManager, CopyCodeSiteToCodeSiteEx) {
    TCodeSiteLogger target("Old");
    // The braces hold a category name, a category colour and a second colour.
    TarvikCodeSiteLib::CopyCodeSiteToCodeSiteEx({"Updater", {255, 255, 0}, {0, 0, 0}}, target);
    EXPECT_EQ(target.Category(), "Updater");
    EXPECT_EQ(target.CategoryColor(), (TLogColor{255, 255, 0}));
    target.Send("x");
    EXPECT_EQ(FMemory->Entries().at(0).Category, "Updater");
}

} // namespace
} // namespace hv
