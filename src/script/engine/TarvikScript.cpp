/*
 * Holds a script's text split into lines, the host of declarations for its next compile, and the
 * compiled engine, and guards the engine's replacement against cancel requests from other threads.
 * NewHost must come before Compile, and Compile before Run; Run with no engine reports its own
 * error. A cancel made between runs is kept and ends the next run.
 */
#include "script/engine/TarvikScript.h"

namespace hv {

TTarvikScript::TTarvikScript() = default;

TTarvikScript::~TTarvikScript() {
    // the program uses the host's types: it goes first
    FEngine.reset();
    FHost.reset();
}

std::vector<std::u16string> TTarvikScript::SplitLines(const std::u16string& text) {
    // every reader accepts CR LF, LF and CR
    std::vector<std::u16string> lines;
    std::u16string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line.push_back(c);
        }
    }
    // The last line is pushed even when empty: "a\r\nb\r" gives "a", "b", "", and an empty text
    // gives one empty line.
    lines.push_back(std::move(line));
    return lines;
}

int64_t TTarvikScript::LinesBytes(const std::vector<std::u16string>& lines) {
    // A line's buffer counts only past the 7 units held inside the string object, plus one for the
    // terminator: capacity 10 charges HeapBlockBytes(22).
    int64_t bytes = lines.capacity() ? script::HeapBlockBytes(lines.capacity() * sizeof(std::u16string)) : 0;
    for (const std::u16string& line : lines)
        if (line.capacity() > 7) // beyond the short-string room
            bytes += script::HeapBlockBytes((line.capacity() + 1) * sizeof(char16_t));
    return bytes;
}

void TTarvikScript::SetScript(std::u16string text) {
    // Frees the old text and lines first, so they never coexist with the new ones.
    ReleaseScript();
    FScript = std::move(text);
    FLines = SplitLines(FScript);
}

void TTarvikScript::ReleaseScript() {
    // Swapping with an empty object gives the capacity back, which clear() would keep.
    std::u16string().swap(FScript);
    std::vector<std::u16string>().swap(FLines);
}

std::u16string TTarvikScript::Line(uint32_t row) const {
    if (row == 0 || row > FLines.size())
        return {};
    return FLines[row - 1];
}

script::TScriptHost& TTarvikScript::NewHost(std::shared_ptr<const script::TScriptHost> libraries) {
    {
        // Under the lock, a concurrent Cancel never reaches an engine being destroyed.
        std::lock_guard lock(FCancelMutex);
        FEngine.reset();
    }
    FHost = libraries ? std::make_shared<script::TScriptHost>(std::move(libraries))
                      : std::make_shared<script::TScriptHost>();
    return *FHost;
}

void TTarvikScript::AddRegisteredVariable(const std::string& varName, const std::string& className) {
    HV_ASSERT(FHost != nullptr, "AddRegisteredVariable outside a compile");
    FHost->AddVariable(varName, className);
}

bool TTarvikScript::Compile(std::vector<script::TScriptMessage>* messages, int64_t alsoHeld) {
    HV_ASSERT(FHost != nullptr, "Compile without declarations");
    // Built and compiled outside the lock; only the swap below holds it, so Cancel waits just for
    // the assignment.
    auto engine = std::make_unique<script::TScriptEngine>(FHost);
    if (FLineHook)
        engine->SetLineHook(FLineHook);
    // the text and its lines stay with the program: they count against its memory limit
    const int64_t held =
        script::HeapBlockBytes(FScript.capacity() * sizeof(char16_t)) + LinesBytes(FLines) + alsoHeld;
    if (FEndedHook)
        engine->SetStatementsEndedHook(FEndedHook);
    bool ok = engine->Compile(FScript, messages, held);
    std::lock_guard lock(FCancelMutex);
    // Kept even when ok is false, so Compiled() and LastError() answer from it.
    FEngine = std::move(engine);
    return ok;
}

bool TTarvikScript::Run() {
    if (!FEngine) {
        FNoRunError = {"The script is not compiled", "", 0, 0};
        return false;
    }
    {
        std::lock_guard lock(FCancelMutex);
        // A request made while no run was going on reaches the fresh engine, which stops at its
        // first statement.
        if (FCancelRequested)
            FEngine->Cancel();
        else
            FEngine->ResetCancel();
    }
    bool ok = FEngine->Run();
    // a request that came in during this run has been served
    std::lock_guard lock(FCancelMutex);
    FCancelRequested = false;
    FEngine->ResetCancel();
    return ok;
}

const script::TScriptRunError& TTarvikScript::LastError() const {
    return FEngine ? FEngine->LastError() : FNoRunError;
}

void TTarvikScript::Cancel() {
    std::lock_guard lock(FCancelMutex);
    // Recorded even with no engine, for the next Run.
    FCancelRequested = true;
    if (FEngine)
        FEngine->Cancel();
}

bool TTarvikScript::CancelRequested() const {
    std::lock_guard lock(FCancelMutex);
    return FCancelRequested;
}

void TTarvikScript::SetLineHook(std::function<void()> hook) {
    FLineHook = std::move(hook);
    if (FEngine)
        FEngine->SetLineHook(FLineHook);
}

void TTarvikScript::SetStatementsEndedHook(std::function<void()> hook) {
    FEndedHook = std::move(hook);
    if (FEngine)
        FEngine->SetStatementsEndedHook(FEndedHook);
}

} // namespace hv
