#pragma once
// The one exception base of the system and the assertion that is never compiled out.
#include <exception>
#include <string>

namespace hv {

// Base of every exception the system raises. Carries an English message made of
// literal text and the offending value, and the class name that logs and the
// script run time show.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    ~Exception() override = default;

    virtual const char* ClassName() const noexcept { return "Exception"; }
    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Declares an exception class with its own class name:
//   HV_DECLARE_EXCEPTION(ECipherException, hv::Exception);
#define HV_DECLARE_EXCEPTION(Name, Base)                                                                     \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* ClassName() const noexcept override { return #Name; }                                    \
    }

// An index outside a list: "List index out of bounds (%d)", as the run-time library says it.
HV_DECLARE_EXCEPTION(EListError, Exception);

// A programming error: the message carries the source file and line.
HV_DECLARE_EXCEPTION(EAssertionFailed, Exception);

// A value that cannot be converted (text to number, date parts to a date, GUID text).
HV_DECLARE_EXCEPTION(EConvertError, Exception);

[[noreturn]] void RaiseAssertion(const char* message, const char* file, int line);

} // namespace hv

// Never compiled out, whatever NDEBUG says.
#define HV_ASSERT(cond, message)                                                                             \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::hv::RaiseAssertion((message), __FILE__, __LINE__);                                             \
    } while (0)
