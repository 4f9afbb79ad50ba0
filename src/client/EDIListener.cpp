#include "client/EDIListener.h"

#include "foundation/logging/CodeSite.h"

namespace hv {

void TEDIListenerRegisterList::Add(std::unique_ptr<TEDIListenerRegister> listenerClass) {
    std::lock_guard lock(FLock);
    FItems.push_back(std::move(listenerClass));
}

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

void TEDIListenerExecute::LogMessage(const std::string& Msg) const { ListenerCodeSite().Send(ClassName(), Msg); }

std::string TEDIListenerExecute::Option(const std::string& name) const { return ValueOfName(FParams, name); }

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
