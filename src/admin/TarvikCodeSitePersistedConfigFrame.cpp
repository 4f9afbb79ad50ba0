#include "admin/TarvikCodeSitePersistedConfigFrame.h"

#include "foundation/Exception.h"
#include "foundation/config/DataListFileIO.h"
#include "foundation/config/TarvikDataList.h"
#include "foundation/logging/CodeSitePersistedConfig.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

namespace hv {
namespace {

constexpr int ValueColumn = 1;
// Item data of a check row: its checked and unchecked texts.
constexpr int CheckedTextRole = Qt::UserRole + 1;
constexpr int UncheckedTextRole = Qt::UserRole + 2;
// Item data of an editable text row; the port row also takes only digits.
constexpr int EditKindRole = Qt::UserRole + 3;
// Item data of a check row: the box's state when its text was last set, to tell a click from a new text.
constexpr int ShownCheckRole = Qt::UserRole + 4;
enum TEditKind { NotEditable = 0, Text = 1, Spin = 2 };

// Editors of the value column: plain text, or a TCP port number (1 to 65535) for the spin row; a
// keystroke that would leave that range is refused. An emptied port row is allowed; it is written
// as the default port.
class TInspectorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int kind = index.data(EditKindRole).toInt();
        if (index.column() != ValueColumn || kind == NotEditable)
            return nullptr;
        auto* editor = new QLineEdit(parent);
        editor->setMaxLength(int(MaxSettingsFileSize)); // not cut at the default 32,767 characters
        if (kind == Spin)
            editor->setValidator(new QRegularExpressionValidator(QRegularExpression(
                "([1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])?"), editor));
        (void)option;
        return editor;
    }
};

// The grid asks for the width that shows the captions and every value whole, so that the window
// opens wide enough for a long host name or log file path.
class TInspectorTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    QSize sizeHint() const override {
        QSize hint = QTreeWidget::sizeHint();
        const int content = columnWidth(0) + sizeHintForColumn(ValueColumn) + 2 * frameWidth() +
                            verticalScrollBar()->sizeHint().width();
        hint.setWidth(std::max(hint.width(), content));
        return hint;
    }
};

QTreeWidgetItem* AddCategory(QTreeWidget* tree, const char* caption) {
    auto* item = new QTreeWidgetItem(tree, QStringList{QString::fromUtf8(caption)});
    QFont bold = item->font(0);
    bold.setBold(true);
    item->setFont(0, bold);
    item->setFlags(Qt::ItemIsEnabled);
    item->setExpanded(true);
    item->setFirstColumnSpanned(true);
    return item;
}

QTreeWidgetItem* AddRow(QTreeWidgetItem* category, const char* caption, TEditKind kind) {
    auto* item = new QTreeWidgetItem(category, QStringList{QString::fromUtf8(caption), QString()});
    item->setData(ValueColumn, EditKindRole, kind);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    return item;
}

QTreeWidgetItem* AddCheckRow(QTreeWidgetItem* category, const char* caption) {
    auto* item = new QTreeWidgetItem(category, QStringList{QString::fromUtf8(caption), QString()});
    item->setData(ValueColumn, EditKindRole, NotEditable);
    item->setData(ValueColumn, CheckedTextRole, QStringLiteral("True"));
    item->setData(ValueColumn, UncheckedTextRole, QStringLiteral("False"));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setData(ValueColumn, ShownCheckRole, false);
    item->setCheckState(ValueColumn, Qt::Unchecked);
    TarvikInspectorLib::SetTextCheckRowValue(item, false);
    return item;
}

bool IsCheckRow(const QTreeWidgetItem* item) { return item->data(ValueColumn, CheckedTextRole).isValid(); }

std::string RowText(const QTreeWidgetItem* row) { return row->text(ValueColumn).toStdString(); }

} // namespace

bool TarvikInspectorLib::GetTextCheckRowValue(const QTreeWidgetItem* Row) {
    return Row->text(ValueColumn) == Row->data(ValueColumn, CheckedTextRole).toString();
}

void TarvikInspectorLib::SetTextCheckRowValue(QTreeWidgetItem* Row, bool Value) {
    Row->setText(ValueColumn, Row->data(ValueColumn, Value ? CheckedTextRole : UncheckedTextRole).toString());
}

TfraTarvikCodeSitePersistedConfigFrame::TfraTarvikCodeSitePersistedConfigFrame(QWidget* parent) : QFrame(parent) {
    setObjectName("fraTarvikCodeSitePersistedConfigFrame");
    insOptions = new TInspectorTree(this);
    insOptions->setObjectName("insOptions");
    insOptions->setColumnCount(2);
    // The header is where the columns are resized.
    insOptions->setHeaderLabels({"Property", "Value"});
    insOptions->setRootIsDecorated(false);
    insOptions->setIndentation(12);
    insOptions->setTabKeyNavigation(true);
    insOptions->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    insOptions->setItemDelegate(new TInspectorDelegate(insOptions));
    insOptions->header()->setSectionResizeMode(QHeaderView::Interactive);
    insOptions->header()->setStretchLastSection(true);

    insOptionsDispatcherHost = AddCategory(insOptions, "Dispatcher Host");
    insOptionsTCPHost = AddRow(insOptionsDispatcherHost, "Host", Text);
    insOptionsTCPPort = AddRow(insOptionsDispatcherHost, "Port", Spin);
    insOptionsLiveLog = AddCategory(insOptions, "Live Logging");
    insOptionsLiveLogEnable = AddCheckRow(insOptionsLiveLog, "Enable");
    insOptionsFileLog = AddCategory(insOptions, "File Logging");
    insOptionsFileLogEnable = AddCheckRow(insOptionsFileLog, "Enable");
    insOptionsFileLogFilename = AddRow(insOptionsFileLog, "Log File Path", Text);
    insOptions->expandAll();
    insOptions->resizeColumnToContents(0);
    insOptions->setColumnWidth(0, insOptions->columnWidth(0) + 24);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(insOptions);
    connect(insOptions, &QTreeWidget::itemChanged, this, &TfraTarvikCodeSitePersistedConfigFrame::insOptionsEditChange);
}

void TfraTarvikCodeSitePersistedConfigFrame::insOptionsEditChange(QTreeWidgetItem* item, int column) {
    if (FSyncing)
        return;
    // A check row's text is its value and the box shows it: a click on the box sets the text, a new
    // text sets the box. The changes made here to keep them in step are not reported again.
    if (column == ValueColumn && IsCheckRow(item)) {
        FSyncing = true;
        const bool boxChecked = item->checkState(ValueColumn) == Qt::Checked;
        const bool textChecked = TarvikInspectorLib::GetTextCheckRowValue(item);
        if (boxChecked != item->data(ValueColumn, ShownCheckRole).toBool()) {
            item->setData(ValueColumn, ShownCheckRole, boxChecked);
            if (boxChecked != textChecked)
                TarvikInspectorLib::SetTextCheckRowValue(item, boxChecked);
        } else if (boxChecked != textChecked) {
            item->setData(ValueColumn, ShownCheckRole, textChecked);
            item->setCheckState(ValueColumn, textChecked ? Qt::Checked : Qt::Unchecked);
        }
        FSyncing = false;
    }
    if (!FLoading && FCallback)
        FCallback->ConfigChanged();
}

void TfraTarvikCodeSitePersistedConfigFrame::ConfigToUI(TTarvikDataList* DataList) {
    HV_ASSERT(DataList != nullptr, "ConfigToUI: DataList is nil");
    const TTarvikConfigCodeSiteConsts& names = TarvikCodeSitePersistedConfig::Consts();
    CodeSiteConfig config;
    config.LiveLog = DataList->LookUp(names.LiveLog)->AsBoolean();
    config.FileLog = DataList->LookUp(names.FileLog)->AsBoolean();
    config.FileLogFilename = DataList->LookUp(names.FileLogFileName)->AsString();
    config.Host = DataList->LookUp(names.TCPHost)->AsString();
    config.Port = DataList->LookUp(names.TCPPort)->AsInteger();
    ConfigToUI(config);
}

void TfraTarvikCodeSitePersistedConfigFrame::ConfigToUI(const CodeSiteConfig& Config) {
    struct TLoading {
        bool& flag;
        explicit TLoading(bool& f) : flag(f) { flag = true; }
        ~TLoading() { flag = false; }
    } loading(FLoading);
    TarvikInspectorLib::SetTextCheckRowValue(insOptionsLiveLogEnable, Config.LiveLog);
    TarvikInspectorLib::SetTextCheckRowValue(insOptionsFileLogEnable, Config.FileLog);
    insOptionsFileLogFilename->setText(ValueColumn, QString::fromStdString(Config.FileLogFilename));
    insOptionsTCPHost->setText(ValueColumn, QString::fromStdString(Config.Host));
    insOptionsTCPPort->setText(ValueColumn, QString::number(Config.Port));
    insOptions->setCurrentItem(insOptionsTCPHost, ValueColumn);
    insOptions->updateGeometry(); // the values' widths are part of the grid's size hint
}

CodeSiteConfig TfraTarvikCodeSitePersistedConfigFrame::UIToConfig() const {
    CodeSiteConfig config;
    config.LiveLog = TarvikInspectorLib::GetTextCheckRowValue(insOptionsLiveLogEnable);
    config.FileLog = TarvikInspectorLib::GetTextCheckRowValue(insOptionsFileLogEnable);
    config.FileLogFilename = RowText(insOptionsFileLogFilename);
    config.Host = RowText(insOptionsTCPHost);
    const std::string port = RowText(insOptionsTCPPort);
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // a port no socket can have (one read from an older file) is not kept either
    const bool number = !port.empty() && ec == std::errc() && end == port.data() + port.size();
    config.Port = number && value >= 1 && value <= 65535 ? value : DefaultPort;
    return config;
}

void TfraTarvikCodeSitePersistedConfigFrame::UIToConfig(TTarvikDataList* DataList) const {
    HV_ASSERT(DataList != nullptr, "UIToConfig: DataList is nil");
    const TTarvikConfigCodeSiteConsts& names = TarvikCodeSitePersistedConfig::Consts();
    const CodeSiteConfig config = UIToConfig();
    DataList->LookUp(names.LiveLog)->SetAsBoolean(config.LiveLog);
    DataList->LookUp(names.FileLog)->SetAsBoolean(config.FileLog);
    DataList->LookUp(names.FileLogFileName)->SetAsString(config.FileLogFilename);
    DataList->LookUp(names.TCPHost)->SetAsString(config.Host);
    DataList->LookUp(names.TCPPort)->SetAsInteger(config.Port);
}

} // namespace hv
