#pragma once
// Listeners: components that receive data by themselves while the client runs, one per profile that
// names one. Types register twice at start-up: a description (identifier, name and typed parameters, for
// an editing program) and a run-time class that the profile runner creates with the profile's options.
#include "records/TarvikParamCollection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class TEDIListenerRegister {
public:
    virtual ~TEDIListenerRegister() = default;
    virtual std::string ListenerID() const = 0;
    virtual std::string ListenerName() const = 0;
    virtual void GetParams(TTarvikParamCollection& Params) const = 0;
};
// A registered description stands for its listener type.
using TEDIListenerRegisterClass = const TEDIListenerRegister*;

class TEDIListenerRegisterList {
public:
    void Add(std::unique_ptr<TEDIListenerRegister> listenerClass);
    // Exact case; null when no class has the identifier.
    TEDIListenerRegisterClass FindByID(const std::string& ListenerID) const;
    size_t Count() const;

private:
    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TEDIListenerRegister>> FItems;
};
TEDIListenerRegisterList& ListenerRegisterClasses();

class TEDIListenerExecute {
public:
    // aOptions: one option a line, a name, "=" and the value.
    explicit TEDIListenerExecute(const std::string& aOptions);
    virtual ~TEDIListenerExecute();
    TEDIListenerExecute(const TEDIListenerExecute&) = delete;
    TEDIListenerExecute& operator=(const TEDIListenerExecute&) = delete;

    virtual std::string ListenerID() const = 0;
    virtual const char* ClassName() const = 0;
    // Starts listening; errors propagate to the caller (the profile runner).
    void Init();
    // To the "Listener" logger: the class name and the message, at most MaxLogMessageBytes of it (a
    // longer one is cut at a character's start and says its size), so that no peer's data makes a log
    // line, or the logger's copies of it, larger than that.
    static constexpr size_t MaxLogMessageBytes = 16 * 1024;
    void LogMessage(std::string_view Msg) const;
    // The value of the option of that name (names compared without case and without the blanks around
    // them), or "".
    std::string Option(const std::string& name) const;
    // The name of every option line that is not blank, without the blanks around it.
    std::vector<std::string> OptionNames() const;

protected:
    virtual void DoInit() = 0;
    std::vector<std::string> FParams;
};

using TEDIListenerExecuteFactory = std::function<std::unique_ptr<TEDIListenerExecute>(const std::string& options)>;

// A run-time class: its identifier, its name for the log, and how to make one.
struct TEDIListenerExecuteClass {
    std::string ListenerID;
    std::string ClassName;
    TEDIListenerExecuteFactory Create;
};

class TEDIListenerExecuteList {
public:
    void Add(TEDIListenerExecuteClass listenerClass);
    // Exact case; null when none.
    const TEDIListenerExecuteClass* FindByID(const std::string& ListenerID) const;
    // Null (after "PlugInClass not failed") when no class has the identifier.
    std::unique_ptr<TEDIListenerExecute> CreateInstance(const std::string& ListenerID, const std::string& Params) const;

private:
    mutable std::mutex FLock;
    std::vector<TEDIListenerExecuteClass> FItems;
};
TEDIListenerExecuteList& ListenerExecuteClasses();

} // namespace hv
