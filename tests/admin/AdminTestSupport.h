#pragma once
// What the administrator tests share: one application object, scripted answers to the window's
// questions, and a settings folder of their own.
#include "admin/AdminPrompter.h"
#include "client/EDIClientInstanceID.h"
#include "client/EDIClientPersistedConfig.h"
#include "foundation/config/HalvaneEncryption.h"
#include "../foundation/ServiceTestSupport.h"

#include <QApplication>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace hv::test {

// The offscreen platform unless the test run chose one (the screenshot test runs on xcb).
inline QApplication& App() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "admin_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // lives to the end of the process
    return *app;
}

// Records every box and answers questions from a queue (Cancel when it runs dry).
class TScriptedPrompter : public IAdminPrompter {
public:
    struct TBox {
        std::string Caption;
        std::string Text;
    };
    void Error(QWidget*, const std::string& caption, const std::string& text) override {
        Errors.push_back({caption, text});
    }
    TPromptAnswer Confirm(QWidget*, const std::string& caption, const std::string& text) override {
        Questions.push_back({caption, text});
        if (Answers.empty())
            return TPromptAnswer::Cancel;
        const TPromptAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    std::vector<TBox> Errors;
    std::vector<TBox> Questions;
    std::deque<TPromptAnswer> Answers;
};

// HVEDICLIENT_HOME pointed at a fresh folder for the test's lifetime: the settings file and the
// instance identifier come from there.
class TSettingsHome {
public:
    TSettingsHome() {
        ::setenv("HVEDICLIENT_HOME", FDir.Path().c_str(), 1);
        ResetInstanceIDCache();
    }
    ~TSettingsHome() {
        ::unsetenv("HVEDICLIENT_HOME");
        ResetInstanceIDCache();
    }
    std::string Dir() const { return FDir.Path() + "/"; }
    std::string SettingsFile() const { return Dir() + "SETTINGS.XML"; }

    // A settings file written through the client's own lists; `edit` sets the values.
    template <class F> void WriteSettings(F edit) const {
        TEDIClientPersistedConfig config(std::make_shared<THalvaneEncryption>(), SettingsFile(), nullptr);
        edit(config);
        config.ConfigList.WriteAll();
    }
    // The file read back through the client's lists.
    std::unique_ptr<TEDIClientPersistedConfig> ReadSettings() const {
        auto config =
            std::make_unique<TEDIClientPersistedConfig>(std::make_shared<THalvaneEncryption>(), SettingsFile(), nullptr);
        config->ReadAll();
        return config;
    }

private:
    TTempDir FDir;
};

inline TTarvikDataListItem& Item(TEDIClientPersistedConfig& config, const std::string& list, const std::string& item) {
    TTarvikDataList* l = config.ConfigList.FindByConfigName(list);
    if (!l || !l->LookUp(item))
        throw std::runtime_error("no item " + list + "/" + item);
    return *l->LookUp(item);
}

} // namespace hv::test
