// System routines and date utilities, bound into the script language.
#include "script/rtl/RuntimeLibrary.h"

#include "script/ScriptHost.h"
#include "script/ScriptMemoryRoom.h"
#include "script/ScriptRuntime.h"
#include "script/rtl/DateUtils.h"
#include "script/rtl/SysFiles.h"
#include "script/rtl/SysFormat.h"
#include "script/rtl/SysNumbers.h"

#include <chrono>
#include <thread>

namespace hv::rtl {

using hv::script::TScriptCall;
using hv::script::TScriptHost;
using hv::script::TScriptVarRec;
using hv::script::TVarKind;
using S = const std::u16string&;

namespace {

// Every quote in the text is doubled: the result may be twice its length and two more.
TStr QuotedChecked(S s, char16_t quote) {
    // Example: the text a'b with quote ' is checked as 3 + 1 + 2 = 6 code units, exactly the
    // length of the result 'a''b'.
    script::CheckStringRoom(int64_t(s.size()) + std::count(s.begin(), s.end(), quote) + 2);
    return AnsiQuotedStr(s, quote);
}

// Random's state belongs to the thread that runs the script (one profile's engine at a time).
TRandom& ThreadRandom() {
    // thread_local gives each thread its own generator, so Randomize reseeds only the state of the
    // thread that calls it.
    thread_local TRandom random;
    return random;
}

// The conversion is made once per Format call. Integer values are narrowed to int32_t, a Boolean
// is true for any nonzero Int, and Object and Nil both become object arguments.
std::vector<TFormatArg> FormatArgs(const std::vector<TScriptVarRec>& values) {
    std::vector<TFormatArg> args;
    args.reserve(values.size());
    for (const auto& v : values) {
        switch (v.Kind) {
        case TVarKind::Integer:
            args.push_back(TFormatArg::Integer(int32_t(v.Int)));
            break;
        case TVarKind::Int64:
            args.push_back(TFormatArg::Int64(v.Int));
            break;
        case TVarKind::Boolean:
            args.push_back(TFormatArg::Boolean(v.Int != 0));
            break;
        case TVarKind::Char:
            args.push_back(TFormatArg::Char(char16_t(v.Int)));
            break;
        case TVarKind::Real:
            args.push_back(TFormatArg::Real(v.Real));
            break;
        case TVarKind::String:
            args.push_back(TFormatArg::String(v.Str));
            break;
        case TVarKind::Object:
        case TVarKind::Nil:
            args.push_back(TFormatArg::Object(v.Object));
            break;
        }
    }
    return args;
}

// Sleep in short slices so that a cancelled run does not wait out a long sleep.
void SleepFor(TScriptCall& call) {
    // A negative duration is clamped to 0, so the loop never runs and the call returns at once.
    const int64_t ms = call.Arg(0).AsInteger();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
    // Without a run there is no flag to watch, and the loop simply sleeps out the full time.
    const std::atomic<bool>* cancelled = call.Run() ? call.Run()->Cancelled : nullptr;
    while (std::chrono::steady_clock::now() < until) {
        if (cancelled && cancelled->load())
            return;
        auto left = until - std::chrono::steady_clock::now();
        // Each slice lasts at most 20 ms. Example: 50 ms sleeps 20, 20 and then 10 ms, checking
        // the cancelled flag before each slice.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
}

} // namespace

void DeclareSystemRoutines(TScriptHost& host) {
    // the routines are declared when a script first names them: a script calls a few of them
    // strings
    host.FunctionLater("function AnsiUpperCase(const S: string): string;",
                       [](S s) { return AnsiUpperCase(s); });
    host.FunctionLater("function AnsiLowerCase(const S: string): string;",
                       [](S s) { return AnsiLowerCase(s); });
    // QuotedStr is AnsiQuotedStr with a single quote, both under the same room check.
    host.FunctionLater("function QuotedStr(const S: string): string;",
                       [](S s) { return QuotedChecked(s, u'\''); });
    host.FunctionLater("function AnsiQuotedStr(const S: string; Quote: Char): string;",
                       [](S s, char16_t q) { return QuotedChecked(s, q); });
    host.FunctionLater("function CompareStr(const S1, S2: string): Integer;",
                       [](S a, S b) { return CompareStr(a, b); });
    host.FunctionLater("function CompareText(const S1, S2: string): Integer;",
                       [](S a, S b) { return CompareText(a, b); });
    host.FunctionLater("function SameText(const S1, S2: string): Boolean;",
                       [](S a, S b) { return SameText(a, b); });
    host.FunctionLater("function AnsiCompareStr(const S1, S2: string): Integer;",
                       [](S a, S b) { return AnsiCompareStr(a, b); });
    host.FunctionLater("function AnsiCompareText(const S1, S2: string): Integer;",
                       [](S a, S b) { return AnsiCompareText(a, b); });
    host.FunctionLater("function AnsiSameText(const S1, S2: string): Boolean;",
                       [](S a, S b) { return AnsiSameText(a, b); });
    host.FunctionLater("function BoolToStr(B: Boolean; UseBoolStrs: Boolean = False): string;",
                       [](bool b, bool useBoolStrs) { return BoolToStr(b, useBoolStrs); });
    host.FunctionLater("function StrToBool(const S: string): Boolean;", [](S s) { return StrToBool(s); });
    host.FunctionLater("function StrToInt64(const S: string): Int64;", [](S s) { return StrToInt64(s); });
    host.FunctionLater("function StrToInt64Def(const S: string; Default: Int64): Int64;",
                       [](S s, int64_t d) { return StrToInt64Def(s, d); });
    // The text is parsed as a 32-bit value and only then widened into the var parameter. On
    // failure, e.g. "3000000000", which exceeds int32_t, Value is left untouched and the result is
    // False.
    host.FunctionLater("function TryStrToInt(const S: string; var Value: Integer): Boolean;",
                       [](S s, int64_t& v) {
                           int32_t r;
                           if (!TryStrToInt(s, r))
                               return false;
                           v = r;
                           return true;
                       });
    host.FunctionLater("function TryStrToInt64(const S: string; var Value: Int64): Boolean;",
                       [](S s, int64_t& v) { return TryStrToInt64(s, v); });

    // numbers
    host.AddDeclarations("type TFloatFormat = (ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency);");
    host.FunctionLater("function FloatToStr(Value: Extended): string;",
                       [](double v) { return FloatToStr(v); });
    // Declared eagerly and bound by its upper-case name, as Sleep is below, because the body works
    // on the raw call.
    host.AddFunction(
        "function FloatToStrF(Value: Extended; Format: TFloatFormat; Precision, Digits: Integer): string;");
    host.BindFunction("FLOATTOSTRF", [](TScriptCall& call) {
        // Checked against the five TFloatFormat ordinals 0 to 4 before the cast. Example: 5 raises
        // EConvertError "Invalid float format 5".
        const int64_t format = call.Arg(1).AsInteger();
        if (format < 0 || format > 4)
            throw EConvertError("Invalid float format " + std::to_string(format));
        call.Result().SetString(FloatToStrF(call.Arg(0).AsReal(), static_cast<TFloatFormat>(format),
                                            int(call.Arg(2).AsInteger()), int(call.Arg(3).AsInteger())));
    });
    host.FunctionLater("function StrToFloat(const S: string): Extended;", [](S s) { return StrToFloat(s); });
    host.FunctionLater("function StrToFloatDef(const S: string; Default: Extended): Extended;",
                       [](S s, double d) { return StrToFloatDef(s, d); });
    host.FunctionLater("function TryStrToFloat(const S: string; var Value: Extended): Boolean;",
                       [](S s, double& v) { return TryStrToFloat(s, v); });
    host.FunctionLater("function FormatFloat(const Format: string; Value: Extended): string;",
                       [](S f, double v) { return FormatFloat(f, v); });
    // The open array arrives as script var records and is converted by FormatArgs before
    // formatting.
    host.FunctionLater(
        "function Format(const Format: string; const Args: array of const): string;",
        [](S f, const std::vector<TScriptVarRec>& args) { return Format(f, FormatArgs(args)); });
    host.FunctionLater("function Power(const Base, Exponent: Extended): Extended;",
                       [](double b, double e) { return Power(b, e); });
    // Both overloads of Random draw from the calling thread's generator.
    host.FunctionLater("function Random: Extended; overload;", [] { return ThreadRandom().Next(); });
    host.FunctionLater("function Random(Range: Integer): Integer; overload;",
                       [](int32_t range) { return ThreadRandom().Next(range); });
    host.FunctionLater("procedure Randomize;", [] { ThreadRandom().Randomize(); });

    // system
    host.AddFunction("procedure Sleep(Milliseconds: Cardinal);");
    // Bound to the raw call because SleepFor needs call.Run() to watch for cancellation.
    host.BindFunction("SLEEP", SleepFor);
    host.FunctionLater("function GetTickCount: Cardinal;", [] {
        // Steady-clock milliseconds truncated to 32 bits, so the value wraps after 2^32 ms, about
        // 49.7 days. Only differences between readings are meaningful, since the steady clock's
        // epoch is unspecified.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<uint32_t>(ms.count());
    });

    // file names
    host.FunctionLater("function ExtractFilePath(const FileName: string): string;",
                       [](S s) { return ExtractFilePath(s); });
    host.FunctionLater("function ExtractFileName(const FileName: string): string;",
                       [](S s) { return ExtractFileName(s); });
    host.FunctionLater("function ExtractFileExt(const FileName: string): string;",
                       [](S s) { return ExtractFileExt(s); });
    host.FunctionLater("function ChangeFileExt(const FileName, Extension: string): string;",
                       [](S f, S e) { return ChangeFileExt(f, e); });
    host.FunctionLater("function IncludeTrailingPathDelimiter(const S: string): string;",
                       [](S s) { return IncludeTrailingPathDelimiter(s); });
    host.FunctionLater("function ExcludeTrailingPathDelimiter(const S: string): string;",
                       [](S s) { return ExcludeTrailingPathDelimiter(s); });
    host.FunctionLater("function FileExists(const FileName: string): Boolean;",
                       [](S s) { return FileExists(s); });
    host.FunctionLater("function DirectoryExists(const Directory: string): Boolean;",
                       [](S s) { return DirectoryExists(s); });
}

void DeclareDateUtilities(TScriptHost& host) {
    // Now, Date and Time read the replaceable clock rather than the system clock directly.
    host.FunctionLater("function Now: TDateTime;", [] { return ClockNow(); });
    host.FunctionLater("function Date: TDateTime;", [] { return ClockDate(); });
    host.FunctionLater("function Time: TDateTime;", [] { return ClockTime(); });
    host.FunctionLater("function EncodeDate(Year, Month, Day: Word): TDateTime;",
                       [](int y, int m, int d) { return EncodeDate(y, m, d); });
    host.FunctionLater("function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;",
                       [](int h, int n, int s, int z) { return EncodeTime(h, n, s, z); });
    host.FunctionLater("procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);",
                       [](double v, int& y, int& m, int& d) {
                           // Checked first, so an infinite or NaN value raises EConvertError
                           // rather than decoding to 1899-12-30.
                           CheckDateTime(v);
                           DecodeDate(v, y, m, d);
                       });
    host.FunctionLater("procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);",
                       [](double v, int& h, int& n, int& s, int& z) {
                           // The same check guards DecodeTime.
                           CheckDateTime(v);
                           DecodeTime(v, h, n, s, z);
                       });
    host.FunctionLater("function TryEncodeDate(Year, Month, Day: Word; var Date: TDateTime): Boolean;",
                       [](int y, int m, int d, double& v) { return TryEncodeDate(y, m, d, v); });
    host.FunctionLater("function TryEncodeTime(Hour, Min, Sec, MSec: Word; var Time: TDateTime): Boolean;",
                       [](int h, int n, int s, int z, double& v) { return TryEncodeTime(h, n, s, z, v); });
    host.FunctionLater("function DayOfWeek(const DateTime: TDateTime): Word;", [](double v) {
        // The same check guards DayOfWeek.
        CheckDateTime(v);
        return DayOfWeek(v);
    });
    host.FunctionLater("function IsLeapYear(Year: Word): Boolean;", [](int y) { return IsLeapYear(y); });
    // The script's Integer count is widened to int64_t for IncMonth; an omitted count means 1.
    host.FunctionLater(
        "function IncMonth(const DateTime: TDateTime; NumberOfMonths: Integer = 1): TDateTime;",
        [](double v, int64_t n) { return IncMonth(v, n); });
    host.FunctionLater(
        "function IncDay(const AValue: TDateTime; const ANumberOfDays: Integer = 1): TDateTime;",
        [](double v, int64_t n) { return IncDay(v, n); });
    host.FunctionLater(
        "function IncHour(const AValue: TDateTime; const ANumberOfHours: Int64 = 1): TDateTime;",
        [](double v, int64_t n) { return IncHour(v, n); });
    host.FunctionLater(
        "function IncMinute(const AValue: TDateTime; const ANumberOfMinutes: Int64 = 1): TDateTime;",
        [](double v, int64_t n) { return IncMinute(v, n); });
    host.FunctionLater(
        "function IncSecond(const AValue: TDateTime; const ANumberOfSeconds: Int64 = 1): TDateTime;",
        [](double v, int64_t n) { return IncSecond(v, n); });
    // The two moments may be given in either order.
    host.FunctionLater("function DaysBetween(const ANow, AThen: TDateTime): Integer;",
                       [](double a, double b) { return DaysBetween(a, b); });
    host.FunctionLater("function FormatDateTime(const Format: string; DateTime: TDateTime): string;",
                       [](S f, double v) { return FormatDateTime(f, v); });
    host.FunctionLater("function DateToStr(const DateTime: TDateTime): string;",
                       [](double v) { return DateToStr(v); });
    host.FunctionLater("function TimeToStr(const DateTime: TDateTime): string;",
                       [](double v) { return TimeToStr(v); });
    host.FunctionLater("function DateTimeToStr(const DateTime: TDateTime): string;",
                       [](double v) { return DateTimeToStr(v); });
    host.FunctionLater("function StrToDate(const S: string): TDateTime;", [](S s) { return StrToDate(s); });
    host.FunctionLater("function StrToTime(const S: string): TDateTime;", [](S s) { return StrToTime(s); });
    host.FunctionLater("function StrToDateTime(const S: string): TDateTime;",
                       [](S s) { return StrToDateTime(s); });
    host.FunctionLater("function DateTimeToUnix(const AValue: TDateTime): Int64;", [](double v) {
        // The same check keeps a value beyond any calendar from being converted to Unix time.
        CheckDateTime(v);
        return DateTimeToUnix(v);
    });
    // No check is made in this direction; the Int64 is passed through as given.
    host.FunctionLater("function UnixToDateTime(const AValue: Int64): TDateTime;",
                       [](int64_t v) { return UnixToDateTime(v); });
}

void DeclareRuntimeLibrary(TScriptHost& host) {
    DeclareSystemRoutines(host);
    DeclareDateUtilities(host);
    DeclareClassLibrary(host);
}

} // namespace hv::rtl
