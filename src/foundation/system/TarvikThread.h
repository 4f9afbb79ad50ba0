#pragma once
// A named thread: the name goes to the kernel (what debuggers and `top -H` show, cut to 15 bytes)
// and, whole, to the logger for every line the thread writes.
//
// A C++ object cannot run a virtual Execute from its own constructor, so a thread is made first
// and started with Start() once it is fully built; the owner frees it, never the thread itself.
#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>

namespace hv {

class TTarvikThread {
public:
    explicit TTarvikThread(std::string name);
    virtual ~TTarvikThread();
    TTarvikThread(const TTarvikThread&) = delete;
    TTarvikThread& operator=(const TTarvikThread&) = delete;

    // Starts the thread; call once, after construction.
    void Start();
    // Waits for Execute to return (no-op when not started or already joined; never from the thread itself).
    void WaitFor();
    bool Started() const { return FStarted; }
    bool Finished() const { return FFinished; }

    const std::string& Name() const { return FName; }
    // The class name of the running object, without namespace (known once started).
    const std::string& ClassName() const { return FClassName; }

protected:
    // The thread's work. Overrides call the base first: it names the thread.
    virtual void Execute();

private:
    void ThreadMain();

    std::string FName;
    std::string FClassName;
    std::thread FThread;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
};

// The kernel's thread name: the first 15 bytes of name, cut at a whole UTF-8 character.
std::string KernelThreadName(const std::string& name);

// A type's name without namespaces, from the demangled run-time type.
std::string DemangledClassName(const std::type_info& type);

} // namespace hv
