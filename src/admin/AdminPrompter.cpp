/*
 * Backs the administrator program's prompter interface with Qt message boxes and wraps steps so
 * that any exception they throw becomes an error box captioned with the application title.
 */
#include "admin/AdminPrompter.h"

#include <QMessageBox>
#include <QString>

namespace hv {
namespace {

class TMessageBoxPrompter : public IAdminPrompter {
public:
    void Error(QWidget* parent, const std::string& caption, const std::string& text) override {
        QMessageBox::critical(parent, QString::fromStdString(caption), QString::fromStdString(text));
    }
    TPromptAnswer Confirm(QWidget* parent, const std::string& caption, const std::string& text) override {
        const auto answer = QMessageBox::question(parent, QString::fromStdString(caption), QString::fromStdString(text),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes)
            return TPromptAnswer::Yes;
        if (answer == QMessageBox::No)
            return TPromptAnswer::No;
        // Any answer other than Yes or No, such as closing the box, counts as Cancel.
        return TPromptAnswer::Cancel;
    }
};

} // namespace

std::shared_ptr<IAdminPrompter> MessageBoxPrompter() { return std::make_shared<TMessageBoxPrompter>(); }

void ShowApplicationError(IAdminPrompter& prompter, QWidget* parent, const std::exception& e) {
    prompter.Error(parent, AdminApplicationTitle, e.what());
}

// A `std::exception` shows its own message, and anything else shows "Unknown error". Either way
// the result is false, and nothing is rethrown.
bool RunGuarded(IAdminPrompter& prompter, QWidget* parent, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        ShowApplicationError(prompter, parent, e);
    } catch (...) {
        prompter.Error(parent, AdminApplicationTitle, "Unknown error");
    }
    return false;
}

} // namespace hv
