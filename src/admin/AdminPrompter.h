#pragma once
// Message boxes and questions of the administrator program behind a small interface, so that tests
// answer them without modal loops, and the application's error box for errors that escape a handler.
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace hv {

enum class TPromptAnswer { Yes, No, Cancel };

class IAdminPrompter {
public:
    virtual ~IAdminPrompter() = default;
    // A message box with the error icon and an OK button.
    virtual void Error(QWidget* parent, const std::string& caption, const std::string& text) = 0;
    // A question with Yes, No and Cancel.
    virtual TPromptAnswer Confirm(QWidget* parent, const std::string& caption, const std::string& text) = 0;
};

// Real message boxes.
std::shared_ptr<IAdminPrompter> MessageBoxPrompter();

// The application's title: the caption of its standard error box.
inline constexpr const char* AdminApplicationTitle = "Halvane EDI Client Administration";

// Shows an error that escaped a handler the way the application shows every such error: its
// message in a box captioned with the application title.
void ShowApplicationError(IAdminPrompter& prompter, QWidget* parent, const std::exception& e);

// Runs one step; an exception becomes the application's error box and the answer is false.
bool RunGuarded(IAdminPrompter& prompter, QWidget* parent, const std::function<void()>& step);

} // namespace hv
