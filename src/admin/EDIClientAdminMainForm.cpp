#include "admin/EDIClientAdminMainForm.h"

#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "client/SettingsStartCheck.h"
#include "foundation/config/DataListFileIO.h"
#include "foundation/config/TarvikDataList.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSitePersistedConfig.h"
#include "foundation/system/ProcessesLib.h"
#include "foundation/text/Codec.h"
#include "foundation/text/TarvikLibText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {
namespace {

constexpr int TransportHTTPBin = 0;
constexpr int TransportTCP = 1;
constexpr int TransportSuperTCP = 2;

const char* const UnsavedOnClose = "Changes have been made and not saved.  Save changes now?";
const char* const UnsavedOnStart =
    "Changes have been made and not saved.  Do you want to save changes before starting service?";

std::string EditText(const QLineEdit* edit) { return edit->text().toStdString(); }
void SetText(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }

QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // a box cuts what it is given at its length limit (32,767 characters unless told): a value of the
    // file longer than that would be saved cut short
    edit->setMaxLength(int(MaxSettingsFileSize));
    return edit;
}

QLineEdit* NewMaskedEdit(QWidget* parent, const char* name) {
    auto* edit = NewEdit(parent, name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet("lineedit-password-character: 42"); // "*"
    return edit;
}

QLabel* NewLabel(QWidget* parent, const char* caption, QWidget* buddy) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setBuddy(buddy);
    return label;
}

// A port as the client reads it (the settings lists' integer rules).
bool IsValidPort(const std::string& text) {
    int32_t value = 0;
    return TryParseDataListInteger(text, value) && value >= 1 && value <= 65535;
}

// Any space, line break, control or format character: a no-break or zero-width space pasted with a
// host or an ID is unseen in its box, and no host name nor ID the server knows holds one.
bool HasBlank(const std::string& text) {
    for (const char32_t ch : QString::fromUtf8(text).toUcs4()) {
        const QChar::Category category = QChar::category(ch);
        if (QChar::isSpace(ch) || category == QChar::Other_Format || category == QChar::Other_Control ||
            category == QChar::Separator_Space || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// The settings file's bytes; nullopt when there is none. One that cannot be read raises.
std::optional<std::string> FileContent(const std::string& file) {
    std::string content;
    if (!DataListReadFile(file, content))
        return std::nullopt;
    return content;
}

// Why the client's settings reader would take defaults for this content, or empty when it reads
// it: the same rules as the reader (blank is a new file, anything else must be well-formed XML with
// the settings' root element).
std::string SettingsContentProblem(const std::string& content) {
    if (DataListXMLContentIsBlank(content))
        return {};
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer(content.data(), content.size(),
                                                          pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!result)
        return std::string(result.description()) + " at offset " + std::to_string(result.offset);
    const std::string root = doc.document_element().name();
    if (root != TEDIClientPersistedConfig::RootSettingsNodeName())
        return "its document element is <" + root + ">, not <" + TEDIClientPersistedConfig::RootSettingsNodeName() + ">";
    return {};
}

// The client ID that settings content holds, or "" (none, or not the client's settings).
std::string ClientIDIn(const std::optional<std::string>& content) {
    pugi::xml_document doc;
    if (!content || !doc.load_buffer(content->data(), content->size()))
        return {};
    const pugi::xml_node root = doc.document_element();
    if (TEDIClientPersistedConfig::RootSettingsNodeName() != root.name())
        return {};
    const auto& c = EDIClientConsts().Config;
    return TarvikLib::Trim(root.child(TEDIClientPersistedConfig::DataListsNodeName().c_str())
                               .child(c.ConfigName.c_str())
                               .child(c.ID.c_str())
                               .text()
                               .get());
}

// Whether a program of this name can be started from PATH, as posix_spawnp looks for it.
bool ProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty())
            dir = ".";
        const std::string file = dir + "/" + name;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

const char* const UnbracketedIPv6InUrl = "must write an IPv6 address in brackets, such as http://[::1]:8099/BIN.";

// Why a host as the client connects to it (the TCP channels' host, a URL's host part) would fail,
// or "": the name or address alone, since the scheme and the port have places of their own. An IPv6
// address is written as it is in the host box, and in brackets in a URL.
std::string HostProblem(const std::string& host, bool inUrl) {
    if (TarvikLib::Trim(host).empty())
        return "cannot be blank.";
    if (HasBlank(host))
        return "cannot contain blanks.";
    if (host.find("://") != std::string::npos || host.find_first_of("/?#@") != std::string::npos)
        return inUrl
                   ? "must be an http:// or https:// address with a host name."
                   : "cannot hold a scheme or a path (such as http://): write the host name or address only.";
    if (inUrl) {
        if (host.front() == '[')
            return host.size() > 2 && host.back() == ']' && host.find(':') != std::string::npos &&
                           host.find_first_of("[]", 1) == host.size() - 1
                       ? ""
                       : UnbracketedIPv6InUrl;
        if (host.find_first_of("[]:") != std::string::npos)
            return UnbracketedIPv6InUrl;
        return {};
    }
    if (host.find_first_of("[]") != std::string::npos)
        return "cannot be written in brackets: write an IPv6 address as it is, such as ::1.";
    // one colon is a port (host:8090); an IPv6 address has at least two
    if (std::count(host.begin(), host.end(), ':') == 1)
        return "cannot hold a port: write the port in the Port box.";
    return {};
}

// A port as written in a URL: nothing, or digits from 1 to 65535.
bool IsUrlPort(const std::string& port) {
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::stoi(port);
    return value >= 1 && value <= 65535;
}

// Why a URL would not reach a server over the client's HTTP channel, or "": an http:// or https://
// address whose host passes HostProblem and whose port, if written, is a number.
std::string UrlProblem(const std::string& url) {
    const char* const NotHttp = "URL must be an http:// or https:// address with a host name.";
    const std::string lower = TarvikLib::LowerCase(url);
    size_t start = 0;
    if (lower.rfind("http://", 0) == 0)
        start = 7;
    else if (lower.rfind("https://", 0) == 0)
        start = 8;
    else
        return NotHttp;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    if (authority.find('[') == std::string::npos && std::count(authority.begin(), authority.end(), ':') >= 2)
        return std::string("URL ") + UnbracketedIPv6InUrl;
    if (authority.empty() || authority.front() == ':' || authority.rfind("[]", 0) == 0)
        return NotHttp;
    // the port follows the last colon after the host (after the brackets of an IPv6 address)
    const size_t hostEnd = authority.front() == '[' ? authority.find(']') : std::string::npos;
    const size_t colon = authority.find(':', hostEnd == std::string::npos ? 0 : hostEnd);
    if (hostEnd != std::string::npos && colon == std::string::npos && hostEnd + 1 != authority.size())
        return std::string("URL ") + UnbracketedIPv6InUrl;
    const std::string host = authority.substr(0, colon);
    if (const std::string problem = HostProblem(host, true); !problem.empty())
        return "URL " + problem;
    if (colon != std::string::npos && !IsUrlPort(authority.substr(colon + 1)))
        return "URL's port must be a number from 1 to 65535.";
    return {};
}

// A password the cipher stores as Windows-1252 text; any other character would become "?".
bool StorableAsCp1252(const std::string& text) { return Cp1252ToUtf8(Utf8ToCp1252(text)) == text; }

} // namespace

TEDIClientAdminMainForm::TEDIClientAdminMainForm(TEDIClientAdminOptions options, QWidget* parent)
    : QWidget(parent), FOptions(std::move(options)) {
    FPrompter = FOptions.Prompter ? FOptions.Prompter : MessageBoxPrompter();
    if (FOptions.ProgramDir.empty())
        FOptions.ProgramDir = TarvikLib::AppDirectory();
    if (FOptions.ProgramDir.back() != '/')
        FOptions.ProgramDir += '/';
    if (FOptions.HelpFile.empty())
        FOptions.HelpFile = FOptions.ProgramDir + HelpFileName;
    if (!FOptions.OpenHelp)
        FOptions.OpenHelp = [](const std::string& file) {
            if (!ProgramOnPath("xdg-open"))
                throw Exception("Cannot show the help file " + file +
                                ": no program to show it was found (xdg-open, of the xdg-utils package, is not installed)");
            return TarvikProcessesLib::RunExecutable(0, file, "", "", SW_SHOWNORMAL);
        };
    BuildControls();
    FormCreate();
}

TEDIClientAdminMainForm::~TEDIClientAdminMainForm() = default;

void TEDIClientAdminMainForm::BuildControls() {
    setObjectName("EDIClientAdminMainForm");
    setWindowTitle(Caption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The window opens as large as its contents ask (the logging grid asks for its values' widths)
    // and may be made larger; the extra room goes to the logging grid.
    auto* root = new QVBoxLayout(this);

    auto* band = new QLabel(Caption, this);
    band->setObjectName("lblCaption");
    QFont bandFont = band->font();
    bandFont.setBold(true);
    bandFont.setPointSize(bandFont.pointSize() * 2);
    band->setFont(bandFont);
    band->setAutoFillBackground(true);
    band->setMargin(10);
    root->addWidget(band);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    root->addLayout(columns);

    auto* grpClient = new QGroupBox("Client Properties", this);
    grpClient->setObjectName("grpClientProperties");
    auto* clientGrid = new QGridLayout(grpClient);
    edtID = NewEdit(grpClient, "edtID");
    edtPassword = NewMaskedEdit(grpClient, "edtPassword");
    edtPasswordVerify = NewMaskedEdit(grpClient, "edtPasswordVerify");
    clientGrid->addWidget(NewLabel(grpClient, "ID", edtID), 0, 0);
    clientGrid->addWidget(edtID, 0, 1);
    clientGrid->addWidget(NewLabel(grpClient, "Password", edtPassword), 1, 0);
    clientGrid->addWidget(edtPassword, 1, 1);
    clientGrid->addWidget(NewLabel(grpClient, "Verify", edtPasswordVerify), 2, 0);
    clientGrid->addWidget(edtPasswordVerify, 2, 1);
    edtID->setMinimumWidth(300);
    left->addWidget(grpClient);

    auto* grpServer = new QGroupBox("Server Connection", this);
    grpServer->setObjectName("grpServerConnection");
    auto* serverGrid = new QGridLayout(grpServer);
    cbxTransport = new QComboBox(grpServer);
    cbxTransport->setObjectName("cbxTransport");
    cbxTransport->addItems({"HTTP Bin", "TCP", "Super TCP"});
    cbxTransport->setCurrentIndex(-1);
    edtURL = NewEdit(grpServer, "edtURL");
    edtHostname = NewEdit(grpServer, "edtHostname");
    edtPort = NewEdit(grpServer, "edtPort");
    edtDatabase = NewEdit(grpServer, "edtDatabase");
    chkEncryption = new QCheckBox("Encrypted", grpServer);
    chkEncryption->setObjectName("chkEncryption");
    edtEncryptionPassphrase = NewEdit(grpServer, "edtEncryptionPassphrase");
    lblURL = NewLabel(grpServer, "URL", edtURL);
    lblHostname = NewLabel(grpServer, "Hostname or IP", edtHostname);
    lblPort = NewLabel(grpServer, "Port", edtPort);
    serverGrid->addWidget(NewLabel(grpServer, "Transport", cbxTransport), 0, 0);
    serverGrid->addWidget(cbxTransport, 0, 1);
    // The URL and the host name share one place: only one of them shows.
    serverGrid->addWidget(lblURL, 1, 0);
    serverGrid->addWidget(edtURL, 1, 1);
    serverGrid->addWidget(lblHostname, 1, 0);
    serverGrid->addWidget(edtHostname, 1, 1);
    serverGrid->addWidget(lblPort, 2, 0);
    serverGrid->addWidget(edtPort, 2, 1);
    serverGrid->addWidget(NewLabel(grpServer, "Database", edtDatabase), 3, 0);
    serverGrid->addWidget(edtDatabase, 3, 1);
    serverGrid->addWidget(chkEncryption, 4, 1);
    serverGrid->addWidget(NewLabel(grpServer, "Encryption Pass", edtEncryptionPassphrase), 5, 0);
    serverGrid->addWidget(edtEncryptionPassphrase, 5, 1);
    left->addWidget(grpServer);
    left->addStretch();

    auto* grpLogging = new QGroupBox("Diagnostic Logging", this);
    grpLogging->setObjectName("grpDiagnosticLogging");
    auto* loggingLayout = new QVBoxLayout(grpLogging);
    fraTarvikCodeSitePersistedConfigFrame = new TfraTarvikCodeSitePersistedConfigFrame(grpLogging);
    fraTarvikCodeSitePersistedConfigFrame->setMinimumSize(300, 200);
    loggingLayout->addWidget(fraTarvikCodeSitePersistedConfigFrame);
    right->addWidget(grpLogging, 1);

    auto* grpService = new QGroupBox("Service Control", this);
    grpService->setObjectName("grpServiceControl");
    auto* serviceLayout = new QVBoxLayout(grpService);
    ServiceMan = new TfraTarvikServiceManagement(grpService);
    serviceLayout->addWidget(ServiceMan);
    right->addWidget(grpService);

    auto* buttons = new QHBoxLayout;
    bbnSave = new QPushButton("Save", this);
    bbnSave->setObjectName("bbnSave");
    bbnClose = new QPushButton("Close", this);
    bbnClose->setObjectName("bbnClose");
    bbnHelp = new QPushButton("Help", this);
    bbnHelp->setObjectName("bbnHelp");
    buttons->addStretch();
    buttons->addWidget(bbnSave);
    buttons->addWidget(bbnClose);
    buttons->addWidget(bbnHelp);
    root->addLayout(buttons);

    for (QLineEdit* edit : {edtID, edtPassword, edtPasswordVerify, edtURL, edtHostname, edtPort, edtDatabase,
                            edtEncryptionPassphrase})
        connect(edit, &QLineEdit::textChanged, this, [this] { edtIDChange(); });
    for (QLineEdit* edit : {edtPassword, edtPasswordVerify})
        connect(edit, &QLineEdit::textEdited, this, [this] { FPasswordEdited = true; });
    connect(cbxTransport, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { cbxTransportChange(); }); });
    connect(chkEncryption, &QCheckBox::toggled, this, [this] { Guarded([this] { chkEncryptionClick(); }); });
    connect(bbnSave, &QPushButton::clicked, this, [this] { Guarded([this] { bbnSaveClick(); }); });
    connect(bbnClose, &QPushButton::clicked, this, [this] { Guarded([this] { bbnCloseClick(); }); });
    connect(bbnHelp, &QPushButton::clicked, this, [this] { Guarded([this] { bbnHelpClick(); }); });
    ServiceMan->SetStartSvcHandler([this] { ServiceManbbnStartSvcClick(); });
    ServiceMan->SetErrorHandler([this](const std::exception& e) { ShowApplicationError(*FPrompter, this, e); });
}

bool TEDIClientAdminMainForm::Guarded(const std::function<void()>& step) { return RunGuarded(*FPrompter, this, step); }

// Each step runs on its own: a failing one shows its error and the window still opens, holding what
// was read or the defaults, never a half-filled form.
void TEDIClientAdminMainForm::FormCreate() {
    fraTarvikCodeSitePersistedConfigFrame->SetCallback(this);
    const bool haveConfig = Guarded([this] {
        FEncryption = std::make_shared<THalvaneEncryption>();
        NewPersistedConfig();
    });
    if (!Guarded([this] { InitServiceControl(); }))
        ServiceMan->setEnabled(false);
    if (haveConfig)
        Guarded([this] { ConfigToForm(); });
    Guarded([this] {
        cbxTransportChange();
        chkEncryptionClick();
    });
    FModified = false;
    UpdateSaveButton();
}

void TEDIClientAdminMainForm::NewPersistedConfig() {
    FPersistedConfig =
        std::make_unique<TEDIClientPersistedConfig>(FEncryption, SettingsFile(), LegacyStore());
}

std::shared_ptr<IRegistryStore> TEDIClientAdminMainForm::LegacyStore() const {
    return FOptions.DefaultLegacyRegistry ? TEDIClientPersistedConfig::LegacyRegistryStore()
                                          : FOptions.LegacyRegistry;
}

void TEDIClientAdminMainForm::InitServiceControl() {
    const auto& consts = EDIClientConsts();
    TTarvikServiceManagementServices services(2);
    services[0].Primary = true;
    services[0].ServiceName = AppendInstanceID(consts.Client.ServiceName);
    services[0].FileNameNoPath = consts.Client.FileName;
    services[0].IncludeInStart = true;
    services[1].Primary = false;
    services[1].ServiceName = AppendInstanceID(consts.Updater.ServiceName);
    services[1].FileNameNoPath = consts.Updater.FileName;
    services[1].IncludeInStart = false;
    ServiceMan->Init(services, FOptions.ProgramDir);
}

std::string TEDIClientAdminMainForm::SettingsFile() const {
    return FOptions.SettingsFile.empty() ? TEDIClientPersistedConfig::PersistedConfigFilePath() : FOptions.SettingsFile;
}

void TEDIClientAdminMainForm::ConfigToForm() {
    const std::string problem = ReadIntoForm();
    // Defaults in the boxes would pass for the client's settings (a new client ID, no password):
    // say so, and a save asks before it writes them.
    if (!problem.empty())
        throw Exception(problem);
}

std::string TEDIClientAdminMainForm::ReadIntoForm() {
    const auto& c = EDIClientConsts().Config;
    FFileUnreadable = false;
    FUnreadableQuestion.clear();
    FUndecryptedPassword.reset();
    FPasswordEdited = false;
    std::string shown;
    // Whether the client would refuse this file, as it checks at its start: one missing or without a
    // client ID where a client has lived is a loss, and the defaults shown would make it a stranger
    // to the server. Looked at before the read, which may migrate and write the file.
    std::string refusal;
    try {
        refusal = SettingsStartRefusal(
            SettingsFile(), ClientTracesIn(std::filesystem::path(SettingsFile()).parent_path().string()),
            TEDIClientPersistedConfig::MigrationPending(LegacyStore()));
    } catch (const std::exception&) {
        // a file that cannot be read is reported below
    }
    try {
        FPersistedConfig->ReadAll();
    } catch (const std::exception& e) {
        // A migration that failed wrote nothing: the window shows defaults, which a save would
        // write in place of the legacy settings.
        NewPersistedConfig();
        FFileUnreadable = true;
        FUnreadableQuestion =
            "The legacy settings could not be migrated, so this window shows default settings.  "
            "Save the settings shown in their place?";
        shown = std::string(e.what()) +
                ". The window shows default settings; saving them would write them in "
                "place of the legacy settings.";
    }
    // What was read (after a migration from the legacy store wrote it), so a save can tell a file
    // that another window or the client changed since; and whether the reader took defaults.
    FFileAsRead.reset();
    try {
        FFileAsRead = FileContent(SettingsFile());
        if (FFileAsRead && shown.empty())
            if (const std::string problem = SettingsContentProblem(*FFileAsRead); !problem.empty()) {
                FFileUnreadable = true;
                FUnreadableQuestion =
                    "The settings file " + SettingsFile() +
                    " could not be read, so this window shows default settings.  Replace the "
                    "file with the settings shown?";
                shown = "The settings file " + SettingsFile() + " cannot be read (" + problem +
                        "). The window shows default settings; saving them would replace the file.";
            }
    } catch (const Exception& e) {
        // The writer does not replace a file it cannot read either.
        shown = "The settings file " + SettingsFile() + " cannot be read (" + e.Message() +
                "). The window shows default settings; they cannot be saved over the file.";
    }
    const std::string readID = TarvikLib::Trim(
        FPersistedConfig->ConfigList.FindByConfigName(c.ConfigName)->LookUp(c.ID)->AsString());
    if (shown.empty() && !refusal.empty() && readID.empty()) {
        // The file's own settings, with its ID box blank: a save waits for an ID to be typed.
        FFileUnreadable = true;
        FUnreadableQuestion = "A client has run with the settings file " + SettingsFile() +
                              ", which holds no client ID.  Save the settings shown with the client ID typed "
                              "here, which the server may not know?";
        shown =
            refusal +
            ". The window shows the file's settings without a client ID; saving them needs an ID, and one "
            "typed here is the client's own only if it is the ID the server knows.";
    } else if (shown.empty() && !refusal.empty()) {
        FFileUnreadable = true;
        FUnreadableQuestion =
            "A client has run with the settings file " + SettingsFile() +
            ", which now holds no client ID, so this window shows default settings with a new "
            "client ID.  Save them, giving the client an ID that the server does not know?";
        shown = refusal +
                ". The window shows default settings with a new client ID; saving them would give the client "
                "that ID in place of its own.";
    }
    TTarvikDataList& main = *FPersistedConfig->ConfigList.FindByConfigName(c.ConfigName);
    SetText(edtID, main.LookUp(c.ID)->AsString());
    const std::string stored = main.LookUp(c.Password)->AsString();
    edtPassword->clear();
    if (!stored.empty()) {
        try {
            SetText(edtPassword,
                    Cp1252ToUtf8(FEncryption->DecryptString(Utf8ToCp1252(stored), Utf8ToCp1252(EditText(edtID)))));
        } catch (const std::exception& e) {
            // Kept as stored unless the password is typed anew: a practice rarely knows it.
            FUndecryptedPassword = stored;
            Guarded([&] {
                throw Exception(
                    TEDIClientPersistedConfig::PasswordUndecryptableMessage(EditText(edtID), e.what()) +
                    " The stored password is kept when it is saved, unless a new one is typed.");
            });
        }
    }
    edtPasswordVerify->setText(edtPassword->text());

    TTarvikDataList& comms = *FPersistedConfig->ConfigList.FindByConfigName(c.Comms.ConfigName);
    if (comms.LookUp(c.Comms.HTTPBinEnabled)->AsBoolean())
        cbxTransport->setCurrentIndex(TransportHTTPBin);
    else if (comms.LookUp(c.Comms.TCPEnabled)->AsBoolean())
        cbxTransport->setCurrentIndex(TransportTCP);
    else if (comms.LookUp(c.Comms.SuperTCPEnabled)->AsBoolean())
        cbxTransport->setCurrentIndex(TransportSuperTCP);
    SetText(edtPort, comms.LookUp(c.Comms.TCPPort)->AsString());
    SetText(edtHostname, comms.LookUp(c.Comms.TCPHost)->AsString());
    SetText(edtURL, comms.LookUp(c.Comms.HTTPURL)->AsString());
    SetText(edtDatabase, comms.LookUp(c.Comms.DatabaseName)->AsString());
    chkEncryption->setChecked(comms.LookUp(c.Comms.Encryption)->AsBoolean());
    SetText(edtEncryptionPassphrase, comms.LookUp(c.Comms.EncryptionPassphrase)->AsString());

    Guarded([this] {
        fraTarvikCodeSitePersistedConfigFrame->ConfigToUI(
            FPersistedConfig->ConfigList.FindByConfigName(TarvikCodeSitePersistedConfig::Consts().ConfigName));
    });
    return shown;
}

bool TEDIClientAdminMainForm::FormToConfig(const std::function<bool()>& stillAsSeen) {
    if (!FPersistedConfig)
        throw Exception("The settings could not be loaded, so they cannot be saved");
    const auto& c = EDIClientConsts().Config;
    TTarvikDataList& main = *FPersistedConfig->ConfigList.FindByConfigName(c.ConfigName);
    main.LookUp(c.ID)->SetAsString(EditText(edtID));
    if (FUndecryptedPassword && !FPasswordEdited)
        main.LookUp(c.Password)->SetAsString(*FUndecryptedPassword);
    else
        main.LookUp(c.Password)
            ->SetAsString(Cp1252ToUtf8(FEncryption->EncryptString(Utf8ToCp1252(EditText(edtPassword)),
                                                                  Utf8ToCp1252(EditText(edtID)))));

    TTarvikDataList& comms = *FPersistedConfig->ConfigList.FindByConfigName(c.Comms.ConfigName);
    const int transport = cbxTransport->currentIndex();
    comms.LookUp(c.Comms.HTTPBinEnabled)->SetAsBoolean(transport == TransportHTTPBin);
    comms.LookUp(c.Comms.TCPEnabled)->SetAsBoolean(transport == TransportTCP);
    comms.LookUp(c.Comms.SuperTCPEnabled)->SetAsBoolean(transport == TransportSuperTCP);
    comms.LookUp(c.Comms.TCPPort)->SetAsString(EditText(edtPort));
    comms.LookUp(c.Comms.TCPHost)->SetAsString(EditText(edtHostname));
    comms.LookUp(c.Comms.HTTPURL)->SetAsString(EditText(edtURL));
    comms.LookUp(c.Comms.DatabaseName)->SetAsString(EditText(edtDatabase));
    comms.LookUp(c.Comms.Encryption)->SetAsBoolean(chkEncryption->isChecked());
    comms.LookUp(c.Comms.EncryptionPassphrase)->SetAsString(EditText(edtEncryptionPassphrase));

    fraTarvikCodeSitePersistedConfigFrame->UIToConfig(
        FPersistedConfig->ConfigList.FindByConfigName(TarvikCodeSitePersistedConfig::Consts().ConfigName));
    return FPersistedConfig->SaveAll(stillAsSeen);
}

bool TEDIClientAdminMainForm::ValidateInput() {
    auto fail = [this](const std::string& message) {
        FPrompter->Error(this, "Error", message);
        return false;
    };
    // The client registers under its ID as it stands: "" or " X" would be a client no server knows.
    if (TarvikLib::Trim(EditText(edtID)).empty())
        return fail("ID cannot be blank.");
    if (HasBlank(EditText(edtID)))
        return fail("ID cannot contain blanks.");
    if (cbxTransport->currentIndex() < 0)
        return fail("Transport cannot be blank.");
    if (edtPassword->text() != edtPasswordVerify->text())
        return fail("Passwords do not match.");
    // The password is stored as Windows-1252 text; another character would be stored as "?".
    if (!StorableAsCp1252(EditText(edtPassword)))
        return fail("The password can hold only characters of the Windows-1252 code page.");
    if (chkEncryption->isChecked() && TarvikLib::Trim(EditText(edtEncryptionPassphrase)).empty())
        return fail("Encryption pass cannot be blank if encryption is enabled on this connection.");
    // Without a server address, a number for a port, the client would reach no server at all. The
    // client connects to the host as written: the scheme and the port have places of their own, and
    // brackets belong to URLs only. Every host box is checked alike whichever transport is selected:
    // the hidden one is what the client uses once the transport changes (a blank one names no server
    // yet, and is asked for when its transport is selected).
    const bool httpBin = cbxTransport->currentIndex() == TransportHTTPBin;
    const std::string url = EditText(edtURL);
    if (httpBin && TarvikLib::Trim(url).empty())
        return fail("URL cannot be blank.");
    if (httpBin || !TarvikLib::Trim(url).empty()) {
        const std::string hiddenUrl = httpBin ? "" : " (The URL box shows when the transport is HTTP Bin.)";
        if (HasBlank(url))
            return fail("URL cannot contain blanks." + hiddenUrl);
        if (const std::string problem = UrlProblem(url); !problem.empty())
            return fail(problem + hiddenUrl);
    }
    const std::string host = EditText(edtHostname);
    if (!httpBin || !TarvikLib::Trim(host).empty())
        if (const std::string problem = HostProblem(host, false); !problem.empty())
            return fail(
                "Hostname " + problem +
                (httpBin ? " (The Hostname or IP box shows when the transport is TCP or Super TCP.)" : ""));
    if (!httpBin && !IsValidPort(EditText(edtPort)))
        return fail("Port must be a number from 1 to 65535.");
    // The logging dispatcher's host is connected to as the server's is (a blank one names none).
    const std::string dispatcher = fraTarvikCodeSitePersistedConfigFrame->UIToConfig().Host;
    if (!TarvikLib::Trim(dispatcher).empty())
        if (const std::string problem = HostProblem(dispatcher, false); !problem.empty())
            return fail("Logging: the Dispatcher Host " + problem);
    return true;
}

bool TEDIClientAdminMainForm::SaveChanges() {
    if (!ValidateInput())
        return false;
    if (FFileUnreadable && FPrompter->Confirm(this, "Confirm", FUnreadableQuestion) != TPromptAnswer::Yes)
        return false;
    // The file is compared with what this window read once no other writer can change it: another
    // window, or the client writing its settings back at its stop, would otherwise replace this save
    // with a file made before it, or this save replace theirs unseen. Asked with the file free, so
    // the client's stop never waits for an answer.
    const std::string file = SettingsFile();
    std::optional<std::string> expected = FFileAsRead;
    for (;;) {
        std::optional<std::string> seen;
        const bool written = FormToConfig([&] {
            try {
                seen = FileContent(file);
            } catch (const Exception&) {
                return true; // the write refuses a file it cannot read, and says why
            }
            return seen == expected;
        });
        if (written)
            break;
        // The client's first start writes its ID while a window opened on no file shows another:
        // replacing the file would make the registered client a stranger.
        std::string idChange;
        if (const std::string onDisk = ClientIDIn(seen); !onDisk.empty() && onDisk != EditText(edtID))
            idChange = "  It now holds the client ID " + onDisk +
                       ", which the client may already use with "
                       "the server; replacing it would give the client the ID " +
                       EditText(edtID) + " shown here.";
        if (FPrompter->Confirm(this, "Confirm",
                               "The settings file " + file +
                                   " was changed by another program after this window read it." + idChange +
                                   "  Replace those changes with the settings shown?") != TPromptAnswer::Yes)
            return false;
        expected = seen;
    }
    FFileUnreadable = false;
    if (FPasswordEdited)
        FUndecryptedPassword.reset(); // the file holds the password typed now
    try {
        FFileAsRead = FileContent(SettingsFile());
    } catch (const Exception&) {
        FFileAsRead.reset();
    }
    FModified = false;
    UpdateSaveButton();
    return true;
}

void TEDIClientAdminMainForm::SetModified() {
    FModified = true;
    UpdateSaveButton();
}

void TEDIClientAdminMainForm::UpdateSaveButton() { bbnSave->setEnabled(FModified); }

void TEDIClientAdminMainForm::bbnSaveClick() { SaveChanges(); }

void TEDIClientAdminMainForm::bbnCloseClick() { close(); }

void TEDIClientAdminMainForm::bbnHelpClick() {
    struct stat st {};
    if (::stat(FOptions.HelpFile.c_str(), &st) != 0)
        throw Exception("The help file is missing: " + FOptions.HelpFile);
    if (!FOptions.OpenHelp(FOptions.HelpFile))
        throw Exception("Cannot open the help file: " + FOptions.HelpFile);
}

void TEDIClientAdminMainForm::edtIDChange() { SetModified(); }

void TEDIClientAdminMainForm::cbxTransportChange() {
    const bool httpBin = cbxTransport->currentIndex() == TransportHTTPBin;
    lblHostname->setVisible(!httpBin);
    edtHostname->setVisible(!httpBin);
    lblPort->setVisible(!httpBin);
    edtPort->setVisible(!httpBin);
    lblURL->setVisible(httpBin);
    edtURL->setVisible(httpBin);
    SetModified();
}

void TEDIClientAdminMainForm::chkEncryptionClick() {
    edtEncryptionPassphrase->setEnabled(chkEncryption->isChecked());
    if (!edtEncryptionPassphrase->isEnabled())
        edtEncryptionPassphrase->clear();
    SetModified();
}

bool TEDIClientAdminMainForm::FormCloseQuery() {
    if (!FModified)
        return true;
    switch (FPrompter->Confirm(this, "Confirm", UnsavedOnClose)) {
    case TPromptAnswer::Yes: {
        bool saved = false;
        Guarded([&] { saved = SaveChanges(); });
        return saved;
    }
    case TPromptAnswer::No:
        return true;
    case TPromptAnswer::Cancel:
        break;
    }
    return false;
}

void TEDIClientAdminMainForm::ServiceManbbnStartSvcClick() {
    if (FModified) {
        switch (FPrompter->Confirm(this, "Confirm", UnsavedOnStart)) {
        case TPromptAnswer::Yes:
            if (!SaveChanges())
                return;
            break;
        case TPromptAnswer::No:
            break;
        case TPromptAnswer::Cancel:
            return;
        }
    }
    ServiceMan->bbnStartSvcClick();
}

void TEDIClientAdminMainForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

} // namespace hv
