#pragma once
// The kinds of property that the BOLD request and response files hold, and the registry's
// enumerations that the files share with the web-service messages.
#include "foundation/Exception.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// A request file that does not load: bad syntax, a property the model lacks, a value of the
// wrong kind. The whole load fails; nothing of the file is used.
HV_DECLARE_EXCEPTION(EBOLDReadError, Exception);

enum class eMetricUnitType : uint8_t { Standard, Metric };
enum class eTimeMeasurement : uint8_t { HOURS, DAYS };
enum class AcknowledgeType : uint8_t { Failure, Success };
enum class eSupportGroupFrequency : uint8_t {
    eSupportGroupFrequency_NOT_KNOWN,
    eSupportGroupFrequency_NO_ATTENDANCE,
    eSupportGroupFrequency_WEEKLY,
    eSupportGroupFrequency_MONTHLY,
    eSupportGroupFrequency_YEARLY
};

// The identifiers of each enumeration, in value order: the files and the registry's messages both
// use them.
template <class E> struct TBOLDEnumNames;
template <> struct TBOLDEnumNames<eMetricUnitType> {
    static constexpr std::array<std::string_view, 2> Names{"Standard", "Metric"};
};
template <> struct TBOLDEnumNames<eTimeMeasurement> {
    static constexpr std::array<std::string_view, 2> Names{"HOURS", "DAYS"};
};
template <> struct TBOLDEnumNames<AcknowledgeType> {
    static constexpr std::array<std::string_view, 2> Names{"Failure", "Success"};
};
template <> struct TBOLDEnumNames<eSupportGroupFrequency> {
    static constexpr std::array<std::string_view, 5> Names{
        "eSupportGroupFrequency_NOT_KNOWN", "eSupportGroupFrequency_NO_ATTENDANCE",
        "eSupportGroupFrequency_WEEKLY", "eSupportGroupFrequency_MONTHLY", "eSupportGroupFrequency_YEARLY"};
};

template <class E> std::string_view BOLDEnumName(E value) {
    return TBOLDEnumNames<E>::Names[static_cast<size_t>(value)];
}

// A date-time property: days since 30 December 1899, the fraction the time of day; 0 means none.
struct TBOLDDateTime {
    double Value = 0;
};

// A measured amount: nothing (the default), Null, a Boolean, an integer, a floating-point number
// or a text, as the file gives it.
struct TBOLDVariant {
    enum class TKind : uint8_t { Empty, Null, Boolean, Integer, Float, Text };
    TKind Kind = TKind::Empty;
    bool Bool = false;
    int64_t Int = 0;
    double Float = 0;
    std::string Text;

    bool IsEmpty() const { return Kind == TKind::Empty; }
    static TBOLDVariant OfInteger(int64_t v) { return {TKind::Integer, false, v, 0, {}}; }
    static TBOLDVariant OfFloat(double v) { return {TKind::Float, false, 0, v, {}}; }
    static TBOLDVariant OfText(std::string v) { return {TKind::Text, false, 0, 0, std::move(v)}; }
};

// A string list property.
struct TBOLDStrings {
    std::vector<std::string> Strings;
};

// An owning, ordered collection of items of one class.
template <class T> class TBOLDCollection {
public:
    using TItem = T;
    T& Add() { return *FItems.emplace_back(std::make_unique<T>()); }
    size_t Count() const { return FItems.size(); }
    T& operator[](size_t i) { return *FItems.at(i); }
    const T& operator[](size_t i) const { return *FItems.at(i); }
    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

} // namespace hv
