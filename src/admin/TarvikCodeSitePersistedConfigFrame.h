#pragma once
// A panel that edits the "Logging" list in a property grid: where the logging dispatcher runs, whether
// the live viewer gets the log, and whether and where a log file is written.
#include <QFrame>
#include <cstdint>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace hv {

class TTarvikDataList;

struct CodeSiteConfig {
    bool LiveLog = false;
    bool FileLog = false;
    std::string FileLogFilename;
    std::string Host;
    int32_t Port = 0;
};

class ITarvikCodeSitePersistedConfigFrameCallback {
public:
    static constexpr const char* IID = "{3DCA1398-4A32-4598-B1EE-852E00829C3A}";
    virtual ~ITarvikCodeSitePersistedConfigFrameCallback() = default;
    virtual void ConfigChanged() = 0;
};

// The grid's check rows hold text: their checked text when checked, their unchecked text when not.
struct TarvikInspectorLib {
    // True exactly when the row's text equals its checked text (case-sensitive).
    static bool GetTextCheckRowValue(const QTreeWidgetItem* Row);
    static void SetTextCheckRowValue(QTreeWidgetItem* Row, bool Value);
};

class TfraTarvikCodeSitePersistedConfigFrame : public QFrame {
    Q_OBJECT
public:
    explicit TfraTarvikCodeSitePersistedConfigFrame(QWidget* parent = nullptr);

    void SetCallback(ITarvikCodeSitePersistedConfigFrameCallback* Callback) { FCallback = Callback; }
    void ConfigToUI(TTarvikDataList* DataList);
    void ConfigToUI(const CodeSiteConfig& Config);
    CodeSiteConfig UIToConfig() const;
    void UIToConfig(TTarvikDataList* DataList) const;

    // The port written when the port row does not hold a number.
    static constexpr int32_t DefaultPort = 3434;

    QTreeWidget* insOptions;
    QTreeWidgetItem* insOptionsDispatcherHost;
    QTreeWidgetItem* insOptionsTCPHost;
    QTreeWidgetItem* insOptionsTCPPort;
    QTreeWidgetItem* insOptionsLiveLog;
    QTreeWidgetItem* insOptionsLiveLogEnable;
    QTreeWidgetItem* insOptionsFileLog;
    QTreeWidgetItem* insOptionsFileLogEnable;
    QTreeWidgetItem* insOptionsFileLogFilename;

private:
    void insOptionsEditChange(QTreeWidgetItem* item, int column);

    ITarvikCodeSitePersistedConfigFrameCallback* FCallback = nullptr;
    bool FLoading = false;
    bool FSyncing = false; // keeping a check row's box and text in step
};

} // namespace hv
