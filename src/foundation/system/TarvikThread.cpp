/*
 * A named thread wrapper. Start runs once and launches ThreadMain, which calls the virtual
 * Execute, catches anything it throws and then sets FFinished. The destructor joins the thread, or
 * detaches it when it runs on that thread itself.
 */
#include "foundation/system/TarvikThread.h"

#include "foundation/logging/CodeSite.h"

#include <cxxabi.h>
#include <exception>
#include <memory>
#include <pthread.h>
#include <typeinfo>

namespace hv {

// Cuts to the kernel's 15-byte limit without splitting a UTF-8 character. For example, a two-byte
// letter at bytes 14 and 15 is dropped whole, leaving 14 bytes.
std::string KernelThreadName(const std::string& name) {
    constexpr size_t KernelLimit = 15;
    if (name.size() <= KernelLimit)
        return name;
    size_t cut = KernelLimit;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

std::string DemangledClassName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

TTarvikThread::TTarvikThread(std::string name) : FName(std::move(name)) {}

TTarvikThread::~TTarvikThread() {
    // Derived classes stop their work before this point; here only the join is left.
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id()) {
            CodeSite().SendError("Thread freed from inside itself: " + FName);
            FThread.detach();
        } else {
            FThread.join();
        }
    }
}

void TTarvikThread::Start() {
    if (FStarted.exchange(true))
        return;
    // typeid is taken here rather than in the constructor, so it names the most derived class.
    FClassName = DemangledClassName(typeid(*this));
    FThread = std::thread(&TTarvikThread::ThreadMain, this);
}

// A join from the thread itself would never return, so that case is skipped.
void TTarvikThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TTarvikThread::Execute() {
    if (FName.empty())
        return;
    pthread_setname_np(pthread_self(), KernelThreadName(FName).c_str());
    SetLogThreadName(FName);
}

void TTarvikThread::ThreadMain() {
    // The top of every thread: nothing may reach std::terminate.
    try {
        Execute();
    } catch (const std::exception& e) {
        CodeSite().SendError("Thread " + FName + " ended by an exception: " + e.what());
    } catch (...) {
        CodeSite().SendError("Thread " + FName + " ended by an unknown exception");
    }
    FFinished = true;
}

} // namespace hv
