#pragma once
// The process-wide list of the program's loggers: keeps them on the same category colours and the
// same live-viewer connection.
#include "foundation/logging/CodeSite.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

inline constexpr const char* DefaultCodeSiteTcpHost = "localhost"; // the loopback host name
inline constexpr uint16_t DefaultCodeSiteTcpPort = 3434;

class TTarvikCodeSiteManager {
public:
    // Registers the main logger at once.
    TTarvikCodeSiteManager();
    TTarvikCodeSiteManager(const TTarvikCodeSiteManager&) = delete;
    TTarvikCodeSiteManager& operator=(const TTarvikCodeSiteManager&) = delete;

    // Appends the logger (not owned; the same logger may stand twice), gives it the manager's
    // colours and the current live-viewer address; returns its index.
    int Add(TCodeSiteLogger& cs);
    // Takes every entry of a logger that is about to be destroyed off the list.
    void Remove(TCodeSiteLogger& cs);
    size_t Count() const;
    TCodeSiteLogger& Item(size_t index) const;

    TLogColor CategoryColor() const;
    void SetCategoryColor(TLogColor color); // recolours every registered logger
    TLogColor CategoryFontColor() const;
    void SetCategoryFontColor(TLogColor color);

    // Points every registered logger, in order, at the viewer, and re-targets the live TCP
    // destinations currently set on the dispatcher.
    void ConnectUsingTcp();
    void ConnectUsingTcp(const std::string& tcpHost, uint16_t tcpPort);
    std::string TcpHost() const;
    uint16_t TcpPort() const;

private:
    mutable std::mutex FMutex;
    std::vector<TCodeSiteLogger*> FLoggers;
    TLogColor FCategoryColor{255, 255, 255};
    TLogColor FCategoryFontColor{0, 0, 0};
    std::string FTcpHost = DefaultCodeSiteTcpHost;
    uint16_t FTcpPort = DefaultCodeSiteTcpPort;
};

// The one instance, made on first use.
TTarvikCodeSiteManager& CodeSiteManagerInstance();

} // namespace hv
