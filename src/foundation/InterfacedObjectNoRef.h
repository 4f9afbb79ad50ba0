#pragma once
// Base of objects that implement interfaces without their life being governed by the
// references handed out: the owner creates and frees the object explicitly, and every
// interface reference taken from it must not outlive it.
#include <memory>

namespace hv {

class TTarvikInterfacedObjectNoRef {
public:
    TTarvikInterfacedObjectNoRef() = default;
    virtual ~TTarvikInterfacedObjectNoRef() = default;
    TTarvikInterfacedObjectNoRef(const TTarvikInterfacedObjectNoRef&) = delete;
    TTarvikInterfacedObjectNoRef& operator=(const TTarvikInterfacedObjectNoRef&) = delete;

    // The object's own interface of that type, or null when the class does not implement it.
    template <class I> I* QueryInterface() { return dynamic_cast<I*>(this); }

    // A reference for code that holds interfaces as shared pointers: copying and
    // releasing it never frees the object (empty when the interface is not implemented).
    template <class I> std::shared_ptr<I> AsInterface() {
        I* intf = QueryInterface<I>();
        if (intf == nullptr)
            return {};
        return std::shared_ptr<I>(intf, [](I*) {});
    }
};

} // namespace hv
