#pragma once
// Exceptions of the remote-call runtime, and the base of every exception that travels.
#include "foundation/Exception.h"

#include <memory>
#include <string>

namespace hv {

class TROSerializer;
struct TROTypeInfo;

// Base of every exception the server may raise; subclasses are recreated on the client by class name.
class EROException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EROException"; }
    // The field table of a class with fields; none for the others.
    virtual const TROTypeInfo* FieldInfo() const { return nullptr; }
    // Throws this object as its own class, so `catch` by class works after recreation.
    [[noreturn]] virtual void Raise() const { throw *this; }
    // Reads and writes the fields (alphabetical order, as records do).
    void ReadException(TROSerializer& serializer);
    void WriteException(TROSerializer& serializer) const;
};

// A transport-independent runtime exception class: no fields.
#define HV_RO_EXCEPTION(Name, Base)                                                                          \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* ClassName() const noexcept override { return #Name; }                                    \
        [[noreturn]] void Raise() const override { throw *this; }                                            \
    }

// The members a class with fields needs; HV_RO_EXCEPTION_INFO in the source file lists the fields.
#define HV_RO_EXCEPTION_WITH_FIELDS(Name, Base)                                                              \
    using Base::Base;                                                                                        \
    const char* ClassName() const noexcept override {                                                        \
        return #Name;                                                                                        \
    }                                                                                                        \
    [[noreturn]] void Raise() const override {                                                               \
        throw *this;                                                                                         \
    }                                                                                                        \
    static const ::hv::TROTypeInfo& Info();                                                                  \
    const ::hv::TROTypeInfo* FieldInfo() const override {                                                    \
        return &Info();                                                                                      \
    }

// A server exception whose class no unit registered.
HV_RO_EXCEPTION(EROUnregisteredServerException, EROException);
// The call needs a session (the server does not know the client identifier).
HV_RO_EXCEPTION(EROSessionNotFound, EROException);
// A failure inside a server method that is no EROException.
HV_RO_EXCEPTION(EROServerException, EROException);
// A message that cannot be read: bad layout, a length beyond bounds, an unknown class.
HV_RO_EXCEPTION(EROMessageError, EROException);
// An envelope that cannot be opened, or a payload that does not match the configured envelope.
HV_RO_EXCEPTION(EROEnvelopeError, EROException);
// A transport failure: connect, send, receive, time-out, HTTP status.
HV_RO_EXCEPTION(EROTransportError, EROException);
// A time-out of a connect, a read or a request.
HV_RO_EXCEPTION(EROTimeout, EROTransportError);
// A registry look-up that finds nothing (for example no proxy for an interface).
HV_RO_EXCEPTION(EROInterfaceNotSupported, EROException);

// Raises the "cannot read" error with the offending detail.
[[noreturn]] void RORaiseCannotRead(const std::string& detail);

} // namespace hv
