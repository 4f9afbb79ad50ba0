#pragma once
// Format: "%" [index ":"] ["-"] [width] ["." precision] type, with types d u x e f g n m p s and "%%".
// Width and precision may be "*" (taken from the next argument). After "%n:", arguments continue
// from n+1. Defaults: e and g 15 significant digits, f n m 2 decimals. A type that does not fit
// its argument, an unknown type or a missing argument raises EConvertError.
#include "script/rtl/SysStrings.h"

#include <cstdint>
#include <vector>

namespace hv::rtl {

// One element of an "array of const".
struct TFormatArg {
    enum class TKind { Integer, Int64, Float, String, Char, Boolean, Pointer, Object };
    TKind Kind = TKind::Integer;
    int64_t Int = 0;
    double Float = 0;
    TStrView Text; // a String's characters where its caller keeps them (no copy per call)
    const void* Ptr = nullptr;

    static TFormatArg Integer(int32_t v) { return {TKind::Integer, v, 0, {}, nullptr}; }
    static TFormatArg Int64(int64_t v) { return {TKind::Int64, v, 0, {}, nullptr}; }
    static TFormatArg Real(double v) { return {TKind::Float, 0, v, {}, nullptr}; }
    static TFormatArg String(TStrView v) { return {TKind::String, 0, 0, v, nullptr}; }
    static TFormatArg Char(char16_t v) { return {TKind::Char, v, 0, {}, nullptr}; }
    static TFormatArg Boolean(bool v) { return {TKind::Boolean, v ? 1 : 0, 0, {}, nullptr}; }
    static TFormatArg Pointer(const void* v) { return {TKind::Pointer, 0, 0, {}, v}; }
    static TFormatArg Object(const void* v) { return {TKind::Object, 0, 0, {}, v}; }
};

TStr Format(TStrView format, const std::vector<TFormatArg>& args);

} // namespace hv::rtl
