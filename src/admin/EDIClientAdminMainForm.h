#pragma once
// The administrator's window: the client's identity at the server, how it reaches the server, its
// diagnostic logging and its services, edited in the client's own SETTINGS.XML.
#include "admin/AdminPrompter.h"
#include "admin/TarvikCodeSitePersistedConfigFrame.h"
#include "admin/TarvikServiceManagementFrame.h"
#include "client/EDIClientPersistedConfig.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QGroupBox;

namespace hv {

struct TEDIClientAdminOptions {
    std::string ProgramDir;   // folder of the three programs; this program's folder when empty
    std::string SettingsFile; // the client's settings file when empty
    // The legacy settings store to migrate from; the client's own (LegacyRegistry.reg) unless set.
    bool DefaultLegacyRegistry = true;
    std::shared_ptr<IRegistryStore> LegacyRegistry;
    std::shared_ptr<IAdminPrompter> Prompter; // message boxes when null
    std::string HelpFile;                     // the help page beside the program when empty
    // Opens the help page with the desktop's opener (xdg-open); false when nothing could open it.
    // The default raises when the opener is not installed, naming what is missing.
    std::function<bool(const std::string&)> OpenHelp;
};

class TEDIClientAdminMainForm : public QWidget, public ITarvikCodeSitePersistedConfigFrameCallback {
    Q_OBJECT
public:
    explicit TEDIClientAdminMainForm(TEDIClientAdminOptions options = {}, QWidget* parent = nullptr);
    ~TEDIClientAdminMainForm() override;

    static constexpr const char* Caption = "Halvane EDI Client Administration";
    static constexpr const char* HelpFileName = "hvediclientadmin-help.html";

    // ITarvikCodeSitePersistedConfigFrameCallback
    void ConfigChanged() override { SetModified(); }

    bool SaveChanges();
    bool ValidateInput();
    void ConfigToForm();
    // Writes the boxes into the lists and saves them; stillAsSeen as SaveAll takes it.
    bool FormToConfig(const std::function<bool()>& stillAsSeen = {});
    bool Modified() const { return FModified; }

    // Event handlers, as the buttons and boxes call them.
    void bbnSaveClick();
    void bbnCloseClick();
    void bbnHelpClick();
    void edtIDChange();
    void cbxTransportChange();
    void chkEncryptionClick();
    void ServiceManbbnStartSvcClick();
    // Whether the window may close now (asks about unsaved changes).
    bool FormCloseQuery();

    QLineEdit* edtID;
    QLineEdit* edtPassword;
    QLineEdit* edtPasswordVerify;
    QComboBox* cbxTransport;
    QLineEdit* edtURL;
    QLineEdit* edtHostname;
    QLineEdit* edtPort;
    QLineEdit* edtDatabase;
    QCheckBox* chkEncryption;
    QLineEdit* edtEncryptionPassphrase;
    TfraTarvikCodeSitePersistedConfigFrame* fraTarvikCodeSitePersistedConfigFrame;
    TfraTarvikServiceManagement* ServiceMan;
    QPushButton* bbnSave;
    QPushButton* bbnClose;
    QPushButton* bbnHelp;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void FormCreate();
    void InitServiceControl();
    void NewPersistedConfig();
    void SetModified();
    void UpdateSaveButton();
    bool Guarded(const std::function<void()>& step);

    std::shared_ptr<IRegistryStore> LegacyStore() const;
    // Reads the lists and fills the boxes; answers why the settings could not be read, or "".
    std::string ReadIntoForm();
    std::string SettingsFile() const;

    TEDIClientAdminOptions FOptions;
    std::shared_ptr<IAdminPrompter> FPrompter;
    bool FModified = false;
    // The settings file as this window read it (nullopt: there was none), and whether it could
    // not be used, in which case the window shows defaults.
    std::optional<std::string> FFileAsRead;
    bool FFileUnreadable = false;
    // What a save asks before it writes over settings that could not be read ("" when unused).
    std::string FUnreadableQuestion;
    // The stored password as read, when the client ID does not decrypt it: a save keeps it unless
    // a password box was edited.
    std::optional<std::string> FUndecryptedPassword;
    bool FPasswordEdited = false;
    std::shared_ptr<ITarvikEncryption> FEncryption;
    std::unique_ptr<TEDIClientPersistedConfig> FPersistedConfig;

    QLabel* lblURL;
    QLabel* lblHostname;
    QLabel* lblPort;
};

} // namespace hv
