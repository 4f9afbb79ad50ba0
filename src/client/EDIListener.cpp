/*
 * Keeps two process-wide registries of listener types and the base behaviour of a running
 * listener. Each list guards its items with its own mutex. CreateInstance finds a run-time class
 * by its exact identifier and calls that class's factory with the profile's options text. A
 * listener instance splits that text into lines once, when it is constructed, then answers option
 * lookups from those lines and logs through the Listener logger, shortening long messages.
 */
#include "client/EDIListener.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/text/TarvikLibText.h"

namespace hv {

void TEDIListenerRegisterList::Add(std::unique_ptr<TEDIListenerRegister> listenerClass) {
    std::lock_guard lock(FLock);
    FItems.push_back(std::move(listenerClass));
}

// The returned pointer refers to an object owned by FItems, and this list has no way to remove
// items.
TEDIListenerRegisterClass TEDIListenerRegisterList::FindByID(const std::string& ListenerID) const {
    std::lock_guard lock(FLock);
    for (const auto& c : FItems)
        if (c->ListenerID() == ListenerID)
            return c.get();
    return nullptr;
}

size_t TEDIListenerRegisterList::Count() const {
    std::lock_guard lock(FLock);
    return FItems.size();
}

TEDIListenerRegisterList& ListenerRegisterClasses() {
    // A function-local static is built on the first call, and C++ makes that construction
    // thread-safe, so registration at start-up needs no ordering between translation units.
    static TEDIListenerRegisterList list;
    return list;
}

TEDIListenerExecute::TEDIListenerExecute(const std::string& aOptions) {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "Create");
    FParams = SplitTextLines(aOptions);
}

TEDIListenerExecute::~TEDIListenerExecute() = default;

void TEDIListenerExecute::Init() {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "Init");
    LogMessage("Initializing plugin");
    DoInit();
}

void TEDIListenerExecute::LogMessage(std::string_view Msg) const {
    if (Msg.size() <= MaxLogMessageBytes) {
        ListenerCodeSite().Send(ClassName(), Msg);
        return;
    }
    // The message is longer than the limit here, so Msg[cut] is a valid index. If a three-byte
    // character starts at byte 16383, its continuation bytes (10xxxxxx) move cut back to 16383, so
    // that character is left out of the log line.
    size_t cut = MaxLogMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(Msg[cut]) & 0xC0) == 0x80) // not inside a UTF-8 character
        --cut;
    ListenerCodeSite().Send(ClassName(), std::string(Msg.substr(0, cut)) + "... (" +
                                             std::to_string(Msg.size()) + " bytes, the first " +
                                             std::to_string(cut) + " shown)");
}

std::string TEDIListenerExecute::Option(const std::string& name) const {
    // Blanks around a name are the operator's layout ("PORT = 13000"), not part of it.
    const std::string key = TarvikLib::UpperCase(name);
    // The first line whose name matches wins. The value after "=" is kept untrimmed, so "PORT =
    // 13000" yields " 13000".
    for (const std::string& line : FParams) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && TarvikLib::UpperCase(TarvikLib::Trim(line.substr(0, eq))) == key)
            return line.substr(eq + 1);
    }
    return std::string();
}

std::vector<std::string> TEDIListenerExecute::OptionNames() const {
    std::vector<std::string> names;
    for (const std::string& line : FParams) {
        const size_t eq = line.find('=');
        // Without "=", substr(0, npos) takes the whole line, so "VERBOSE" is listed whole. "=x"
        // gives an empty name, and a blank line is skipped.
        const std::string name = TarvikLib::Trim(line.substr(0, eq));
        if (!name.empty() || eq != std::string::npos)
            names.push_back(name);
    }
    return names;
}

void TEDIListenerExecuteList::Add(TEDIListenerExecuteClass listenerClass) {
    std::lock_guard lock(FLock);
    FItems.push_back(std::move(listenerClass));
}

const TEDIListenerExecuteClass* TEDIListenerExecuteList::FindByID(const std::string& ListenerID) const {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "FindByID");
    ListenerCodeSite().Send("ListenerID", ListenerID);
    std::lock_guard lock(FLock);
    for (const auto& c : FItems)
        if (c.ListenerID == ListenerID)
            return &c;
    return nullptr;
}

std::unique_ptr<TEDIListenerExecute> TEDIListenerExecuteList::CreateInstance(const std::string& ListenerID,
                                                                             const std::string& Params) const {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "CreateInstance");
    ListenerCodeSite().Send("ListenerID", ListenerID);
    ListenerCodeSite().Send("Params", Params);
    // FindByID takes the lock itself, so the factory below runs without holding it.
    const TEDIListenerExecuteClass* found = FindByID(ListenerID);
    if (!found) {
        ListenerCodeSite().Send("PlugInClass not failed");
        return nullptr;
    }
    ListenerCodeSite().Send("PlugInClass found", found->ClassName);
    return found->Create(Params);
}

TEDIListenerExecuteList& ListenerExecuteClasses() {
    static TEDIListenerExecuteList list;
    return list;
}

} // namespace hv
