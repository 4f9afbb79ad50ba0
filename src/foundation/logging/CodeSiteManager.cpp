/*
 * Keeps a mutex-guarded list of logger pointers it does not own and pushes shared settings onto
 * them: category colour, category font colour and the live-viewer host and port. A logger joining
 * through Add gets the current values at once. Each setter stores the new value and applies it to
 * every listed logger while holding the lock, so earlier and later loggers match. The instance
 * from CodeSiteManagerInstance starts with the main logger already listed.
 */
#include "foundation/logging/CodeSiteManager.h"

#include "foundation/logging/CodeSiteDestinations.h"
#include "foundation/Exception.h"

#include <algorithm>

namespace hv {

TTarvikCodeSiteManager::TTarvikCodeSiteManager() {
    Add(CodeSite());
}

int TTarvikCodeSiteManager::Add(TCodeSiteLogger& cs) {
    std::lock_guard lock(FMutex);
    cs.SetCategoryColor(FCategoryColor);
    cs.SetCategoryFontColor(FCategoryFontColor);
    cs.ConnectUsingTcp(FTcpHost, FTcpPort);
    FLoggers.push_back(&cs);
    // The index is the position at append time; Remove shifts later entries, so it is not kept
    // valid across removals.
    return static_cast<int>(FLoggers.size() - 1);
}

void TTarvikCodeSiteManager::Remove(TCodeSiteLogger& cs) {
    std::lock_guard lock(FMutex);
    // Erase-remove drops every entry pointing at this logger, so one added twice leaves
    // completely; an unlisted logger changes nothing.
    FLoggers.erase(std::remove(FLoggers.begin(), FLoggers.end(), &cs), FLoggers.end());
}

size_t TTarvikCodeSiteManager::Count() const {
    std::lock_guard lock(FMutex);
    return FLoggers.size();
}

TCodeSiteLogger& TTarvikCodeSiteManager::Item(size_t index) const {
    std::lock_guard lock(FMutex);
    // The reference stays usable only until that logger is removed or destroyed; the lock covers
    // the lookup, not later use.
    HV_ASSERT(index < FLoggers.size(), "TTarvikCodeSiteManager.Item: index out of range");
    return *FLoggers[index];
}

TLogColor TTarvikCodeSiteManager::CategoryColor() const {
    std::lock_guard lock(FMutex);
    return FCategoryColor;
}

void TTarvikCodeSiteManager::SetCategoryColor(TLogColor color) {
    std::lock_guard lock(FMutex);
    FCategoryColor = color;
    for (auto* cs : FLoggers)
        cs->SetCategoryColor(color);
}

TLogColor TTarvikCodeSiteManager::CategoryFontColor() const {
    std::lock_guard lock(FMutex);
    return FCategoryFontColor;
}

void TTarvikCodeSiteManager::SetCategoryFontColor(TLogColor color) {
    std::lock_guard lock(FMutex);
    FCategoryFontColor = color;
    for (auto* cs : FLoggers)
        cs->SetCategoryFontColor(color);
}

void TTarvikCodeSiteManager::ConnectUsingTcp() {
    ConnectUsingTcp(DefaultCodeSiteTcpHost, DefaultCodeSiteTcpPort);
}

// The listed loggers are updated under the lock; the dispatcher's destinations are re-targeted
// after it is released, so FMutex is not held while SetTarget runs.
void TTarvikCodeSiteManager::ConnectUsingTcp(const std::string& tcpHost, uint16_t tcpPort) {
    {
        std::lock_guard lock(FMutex);
        FTcpHost = tcpHost;
        FTcpPort = tcpPort;
        for (auto* cs : FLoggers)
            cs->ConnectUsingTcp(tcpHost, tcpPort);
    }
    // All loggers share the dispatcher's one live stream: point it at the new viewer.
    for (const auto& d : TCodeSiteDispatcher::Instance().Destinations())
        if (auto* tcp = dynamic_cast<TTcpLogDestination*>(d.get()))
            tcp->SetTarget(tcpHost, tcpPort);
}

std::string TTarvikCodeSiteManager::TcpHost() const {
    std::lock_guard lock(FMutex);
    return FTcpHost;
}

uint16_t TTarvikCodeSiteManager::TcpPort() const {
    std::lock_guard lock(FMutex);
    return FTcpPort;
}

TTarvikCodeSiteManager& CodeSiteManagerInstance() {
    // Never destroyed, like the loggers it lists.
    static TTarvikCodeSiteManager* instance = new TTarvikCodeSiteManager();
    return *instance;
}

} // namespace hv
