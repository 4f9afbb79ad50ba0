#pragma once
// Number routines of the script run-time library. Number text is fixed, whatever the machine's
// locale: "." is the decimal separator, "," the thousands separator (only where a format asks for
// it), "$" the currency string with 2 decimals ("$1.50", "-$1.50").
//
// Reals are doubles: conversions keep at most 15 significant digits (the precision of a double),
// and a value is rounded half away from zero at the last digit kept.
#include "script/rtl/SysStrings.h"

#include <cstdint>
#include <string>

namespace hv::rtl {

// An out-of-range or invalid real operation (Round of 1e300, Sqrt of -1).
HV_DECLARE_EXCEPTION(EInvalidOp, Exception);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// A real as decimal digits: value = 0.Digits x 10^Exponent. Zero has no digits.
struct TFloatRec {
    bool Negative = false;
    int Exponent = 0;
    std::string Digits;
    bool Special = false; // INF or NAN, spelled in Digits
};

// Rounds to at most 'precision' significant digits and at most 'decimals' digits after the point.
TFloatRec FloatToDecimal(double value, int precision, int decimals);

TStr FloatToStr(double value);
TStr FloatToStrF(double value, TFloatFormat format, int precision, int digits);
// Sections "positive;negative;zero" with 0 # . , E+ E- e+ e- and quoted text.
TStr FormatFloat(TStrView format, double value);

// Blanks around the number are allowed; "." decimal separator, optional exponent.
bool TryStrToFloat(TStrView s, double& value);
double StrToFloat(TStrView s);
double StrToFloatDef(TStrView s, double def);

// Banker's rounding (2.5 gives 2, 3.5 gives 4), as the platform's Round.
int64_t Round(double value);
int64_t Trunc(double value);
double Int(double value);
double Frac(double value);
double Sqrt(double value);
// The same without raising: false where those raise EInvalidOp with InvalidOpText (the script
// run time raises its own exception from there, without a native throw on the way).
bool TryRound(double value, int64_t& result);
bool TryTrunc(double value, int64_t& result);
bool TrySqrt(double value, double& result);
inline constexpr const char16_t* InvalidOpText = u"Invalid floating point operation";
double Power(double base, double exponent);

// The platform's linear congruential generator, so a seeded sequence repeats.
class TRandom {
public:
    void Randomize();
    void SetSeed(uint32_t seed) { FSeed = seed; }
    uint32_t Seed() const { return FSeed; }
    double Next();               // 0 <= r < 1
    int32_t Next(int32_t range); // 0 <= r < range; 0 for range <= 0
private:
    uint32_t FSeed = 0;
};

} // namespace hv::rtl
