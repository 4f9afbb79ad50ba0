// An assignment whose value is a call that fails: the target keeps its value, the exception keeps
// its class and message and reports the position it always did, wherever it is handled. One
// program per case, crossing what fails (a run-time library routine, a host routine or method
// raising a native error, a script function raising there or two calls down, one that handles its
// own raise) with what is assigned (locals, globals, a record field, an array element, a property
// with a setter, Result, a var parameter, the value of Exit; of Integer, string and Double; or the
// call made as a statement) and
// where the exception ends (handled in the same routine, in the caller, through try/finally,
// raised again, or not at all).
#include "ScriptTestHost.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace hv::script;
using namespace hv::script::test;

namespace {

using hv::Exception;
// Native exception type raised by TThing's failing methods. MakeHost registers a script class of
// the same name, so the class name survives into handlers and into the run's error.
HV_DECLARE_EXCEPTION(EThingError, Exception);

// Native object behind the script's O. Its starting values equal the Init literals of Info(TTy)
// (7, 'init', 2.5), so a Num, Text or Amount property left untouched reads back as InitOut.
struct TThing {
    int Num = 7;
    std::u16string Text = u"init";
    double Amount = 2.5;
};

// Called once per program, so each of the 945 cases runs against its own host and TThing class.
std::shared_ptr<TScriptHost> MakeHost() {
    auto host = MakeTestHost();
    // Builds the messages the Message table expects; for example refused("host", -1) gives "host
    // refused -1".
    auto refused = [](const char* who, int n) { return std::string(who) + " refused " + std::to_string(n); };
    // Raises hv::EConvertError, which the script reports as EConvertError, the class listed for
    // the host Integer and string sources.
    host->Function("function HostInt(N: Integer): Integer;",
                   [refused](int n) -> int { throw hv::EConvertError(refused("host", n)); });
    host->Function("function HostStr(N: Integer): string;",
                   [refused](int n) -> std::u16string { throw hv::EConvertError(refused("host", n)); });
    // not an hv::Exception: arrives as the script's Exception
    host->Function("function HostReal(N: Integer): Double;",
                   [refused](int n) -> double { throw std::runtime_error(refused("host", n)); });
    // Gives the native EThingError a script class of that name under Exception, so `on E:
    // Exception` handlers catch it and E.ClassName reports EThingError.
    host->AddClass<TScriptException, TScriptException>("EThingError", "Exception");
    auto& thing = host->AddClass<TThing>("TThing", "TObject");
    thing.Constructor("constructor Create;", [] { return new TThing; });
    thing.Method("function GetInt(N: Integer): Integer;",
                 [refused](TThing&, int n) -> int { throw EThingError(refused("thing", n)); });
    thing.Method("function GetStr(N: Integer): string;",
                 [refused](TThing&, int n) -> std::u16string { throw EThingError(refused("thing", n)); });
    thing.Method("function GetReal(N: Integer): Double;",
                 [refused](TThing&, int n) -> double { throw EThingError(refused("thing", n)); });
    // Each property gets a getter and a setter, so the Property target assigns through a setter
    // call rather than straight into a field.
    thing.Method("function GetNum: Integer;", [](TThing& t) { return t.Num; });
    thing.Method("procedure SetNum(V: Integer);", [](TThing& t, int v) { t.Num = v; });
    thing.Method("function GetText: string;", [](TThing& t) { return t.Text; });
    thing.Method("procedure SetText(const V: string);",
                 [](TThing& t, const std::u16string& v) { t.Text = v; });
    thing.Method("function GetAmount: Double;", [](TThing& t) { return t.Amount; });
    thing.Method("procedure SetAmount(V: Double);", [](TThing& t, double v) { t.Amount = v; });
    // These names match TTyInfo.Prop, which Build appends to "O." for the Property target and
    // prints from the main block.
    thing.RegisterProperty("property Num: Integer read GetNum write SetNum;");
    thing.RegisterProperty("property Text: string read GetText write SetText;");
    thing.RegisterProperty("property Amount: Double read GetAmount write SetAmount;");
    return host;
}

// Type of the assigned value; its value indexes the three-entry arrays in TTyInfo and TSourceInfo.
enum class TTy { Int, Str, Real };
struct TTyInfo {
    // Init is the Pascal literal every place starts with and Ok the literal a successful call
    // yields; InitOut and OkOut are how Out prints them; Suffix goes into the case name.
    const char *Name, *Init, *Ok, *InitOut, *OkOut, *Suffix, *Prop;
};
const TTyInfo& Info(TTy t) {
    static const TTyInfo info[] = {{"Integer", "7", "42", "7", "42", "Int", "Num"},
                                   {"string", "'init'", "'ok'", "init", "ok", "Str", "Text"},
                                   {"Double", "2.5", "1.5", "2.5", "1.5", "Real", "Amount"}};
    // Indexed by the enum's value, so the rows must stay in TTy order.
    return info[int(t)];
}

// What fails, and how: the exception it raises (none: the call handles its own raise).
enum class TSource { Intrinsic, RealIntrinsic, Host, Method, Script, Deep, HandledInside };
// One row per TSource: the expression that fails for each value type, and the class and message
// its exception must carry.
struct TSourceInfo {
    const char* Name;
    const char* Expr[3]; // by TTy
    // Left empty for handled_inside, whose call raises nothing outward; the test reads Class and
    // Message only when the call fails.
    const char* Class[3];
    const char* Message[3];
    bool RaisedInScript; // the position is the raise statement's, not the assignment's
};
const TSourceInfo& Info(TSource s) {
    // Message expected from StrToInt on Bad, which the main block sets to 'x1'.
    static const char* const convert = "'x1' is not a valid integer value";
    // Message expected from Round and Trunc of Big (1e300) and from Sqrt of Neg (-4), all raising
    // EInvalidOp.
    static const char* const invalidOp = "Invalid floating point operation";
    static const TSourceInfo info[] = {
        // StrToInt into a Double is promoted; into a string it fails inside an expression
        {"intrinsic",
         {"StrToInt(Bad)", "IntToStr(StrToInt(Bad))", "StrToInt(Bad)"},
         {"EConvertError", "EConvertError", "EConvertError"},
         {convert, convert, convert},
         false},
        {"real_intrinsic",
         {"Round(Big)", "IntToStr(Trunc(Big))", "Sqrt(Neg)"},
         {"EInvalidOp", "EInvalidOp", "EInvalidOp"},
         {invalidOp, invalidOp, invalidOp},
         false},
        {"host",
         {"HostInt(-1)", "HostStr(-1)", "HostReal(-1)"},
         {"EConvertError", "EConvertError", "Exception"},
         {"host refused -1", "host refused -1", "host refused -1"},
         false},
        {"method",
         {"O.GetInt(-1)", "O.GetStr(-1)", "O.GetReal(-1)"},
         {"EThingError", "EThingError", "EThingError"},
         {"thing refused -1", "thing refused -1", "thing refused -1"},
         false},
        {"script",
         {"ScriptV(-1)", "ScriptV(-1)", "ScriptV(-1)"},
         {"Exception", "Exception", "Exception"},
         {"script refused -1", "script refused -1", "script refused -1"},
         true},
        {"two_calls_deep",
         {"DeepV(-1)", "DeepV(-1)", "DeepV(-1)"},
         {"Exception", "Exception", "Exception"},
         {"script refused -1", "script refused -1", "script refused -1"},
         true},
        {"handled_inside", {"HandledV(-1)", "HandledV(-1)", "HandledV(-1)"}, {}, {}, false},
    };
    // Indexed by the TSource value, so the rows follow the enum's order.
    return info[int(s)];
}

// Statement: the call made as a statement, its value dropped.
enum class TTarget { Local, Global, Field, Element, Property, Result, VarParam, ExitValue, Statement };
// Indexed by TTarget and used only to name the cases.
const char* const GTargetNames[] = {"local",  "global", "field", "element",  "property",
                                    "result", "var",    "exit",  "statement"};

// SameRoutine wraps the statement in try/except inside Work. Finally and Reraised wrap it in
// try/finally or in an except that raises again, and leave the caller's except to catch it. Caller
// leaves it to the main block, and Unhandled catches it nowhere.
enum class THandled { SameRoutine, Caller, Finally, Reraised, Unhandled };
const char* const GHandledNames[] = {"same_routine", "caller", "finally", "reraised", "unhandled"};

// One cell of the test's four-way cross; Build turns it into a program and Name into a trace
// label.
struct TCase {
    TSource Source;
    TTarget Target;
    TTy Ty;
    THandled Handled;
};

// Expected error positions, 1-based. AssignRow/AssignCol give the failing statement in Work;
// RaiseRow/RaiseCol give the raise in ScriptV, whose four-space indent puts it at column 5.
struct TProgram {
    std::string Text;
    int AssignRow = 0, AssignCol = 3, RaiseRow = 0, RaiseCol = 5;
};

// The program of one case. Work holds the assignment; the main block calls it and shows what the
// targets hold afterwards.
TProgram Build(const TCase& k) {
    const TTyInfo& ty = Info(k.Ty);
    const std::string t = ty.Name, init = ty.Init, ok = ty.Ok;
    TProgram p;
    std::vector<std::string> lines;
    auto add = [&](const std::string& s) { lines.push_back(s); };
    add("type TRec = record F: " + t + "; end;");
    add("var Bad: string; Big, Neg: Double; G: " + t + "; R: TRec; A: array of " + t + ";");
    add("  O: TThing; GP: " + t + "; WR: " + t + "; Log: string; Fin: Integer;");
    add("procedure Note(E: Exception);");
    add("begin");
    add("  Log := Log + E.ClassName + ':' + E.Message;");
    add("end;");
    add("function ScriptV(N: Integer): " + t + ";");
    add("begin");
    add("  if N < 0 then");
    add("    raise Exception.Create('script refused ' + IntToStr(N));");
    // The raise line was just added, so the count is its 1-based row. It is always the eleventh
    // line, giving RaiseRow 11 in every case.
    p.RaiseRow = int(lines.size());
    add("  Result := " + ok + ";");
    add("end;");
    add("function MidV(N: Integer): " + t + ";");
    add("begin");
    // MidV and DeepV put ScriptV two calls below the assignment for two_calls_deep; the error must
    // still point at the raise.
    add("  Result := ScriptV(N);");
    add("end;");
    add("function DeepV(N: Integer): " + t + ";");
    add("begin");
    add("  Result := MidV(N);");
    add("end;");
    // Catches ScriptV's raise and returns Ok, so handled_inside assigns Ok and nothing reaches
    // Work's handlers.
    add("function HandledV(N: Integer): " + t + ";");
    add("begin");
    add("  try");
    add("    Result := ScriptV(N);");
    add("  except");
    add("    Result := " + ok + ";");
    add("  end;");
    add("end;");
    // GP is passed as P, so a VarParam assignment shows in the main block's GP; the return value
    // goes to WR.
    add("function Work(var P: " + t + "): " + t + ";");
    add("var L: " + t + ";");
    add("begin");
    // L and Result start at Init, so Work's Out line and WR have a defined value when the
    // assignment does not complete.
    add("  L := " + init + ";");
    add("  Result := " + init + ";");
    // Ordered as TTarget. ExitValue has no target because Exit(...) carries the value. Statement
    // reuses L so that its Out shows L still at Init.
    static const char* const targets[] = {"L", "G", "R.F", "A[1]", "O.", "Result", "P", "", "L"};
    std::string target = targets[int(k.Target)];
    if (k.Target == TTarget::Property)
        target += ty.Prop;
    const std::string source = Info(k.Source).Expr[int(k.Ty)];
    // Example: the method source with a Field target and type Int gives "R.F := O.GetInt(-1);".
    std::string stmt = k.Target == TTarget::ExitValue   ? "Exit(" + source + ");"
                       : k.Target == TTarget::Statement ? source + ";"
                                                        : target + " := " + source + ";";
    switch (k.Handled) {
    case THandled::SameRoutine:
        add("  try");
        break;
    case THandled::Finally:
    case THandled::Reraised:
        add("  try");
        break;
    default:
        break;
    }
    // In these three cases the statement sits inside a try block, four spaces in, so the expected
    // column becomes 5 instead of 3.
    bool nested = k.Handled == THandled::SameRoutine || k.Handled == THandled::Finally ||
                  k.Handled == THandled::Reraised;
    add(std::string(nested ? "    " : "  ") + stmt);
    // Counted right after the statement was added, so the size is the statement's 1-based row.
    p.AssignRow = int(lines.size());
    p.AssignCol = nested ? 5 : 3;
    switch (k.Handled) {
    case THandled::SameRoutine:
        add("  except");
        add("    on E: Exception do Note(E);");
        add("  end;");
        break;
    case THandled::Finally:
        add("  finally");
        add("    Inc(Fin);");
        add("  end;");
        break;
    case THandled::Reraised:
        add("  except");
        add("    raise;");
        add("  end;");
        break;
    default:
        break;
    }
    // Nothing is printed for ExitValue: Exit(...) leaves Work at the statement, and there is no
    // target to name.
    if (k.Target != TTarget::ExitValue)
        add("  Out([" + target + "]);");
    add("end;");
    add("begin");
    add("  Bad := 'x1';");
    add("  Big := 1e300;");
    add("  Neg := -4;");
    add("  G := " + init + ";");
    add("  R.F := " + init + ";");
    add("  SetLength(A, 2);");
    add("  A[1] := " + init + ";");
    add("  GP := " + init + ";");
    add("  WR := " + init + ";");
    add("  O := TThing.Create;");
    // Work is called unguarded here. For SameRoutine nothing escapes Work, and for Unhandled the
    // exception must end the run.
    if (k.Handled == THandled::SameRoutine || k.Handled == THandled::Unhandled) {
        add("  WR := Work(GP);");
    } else {
        add("  try");
        add("    WR := Work(GP);");
        add("  except");
        add("    on E: Exception do Note(E);");
        add("  end;");
    }
    // Prints every place a target can live outside Work, so a change to the wrong place shows. Log
    // collects each Note call, and Fin counts the finally blocks that ran.
    add("  Out([WR, G, R.F, A[1], O." + std::string(ty.Prop) + ", GP]);");
    add("  Out([Log, Fin]);");
    add("end.");
    for (auto& l : lines)
        p.Text += l + "\n";
    return p;
}

// Example: host, Field, Str and Caller give "host_to_field_Str_caller".
std::string Name(const TCase& k) {
    return std::string(Info(k.Source).Name) + "_to_" + GTargetNames[int(k.Target)] + "_" + Info(k.Ty).Suffix +
           "_" + GHandledNames[int(k.Handled)];
}

TEST(ScriptFailingCall, TargetUnchangedExceptionAsBefore) {
    // 7 sources × 9 targets × 3 types × 5 handlings gives 945 programs.
    for (int s = 0; s <= int(TSource::HandledInside); ++s)
        for (int tg = 0; tg <= int(TTarget::Statement); ++tg)
            for (int ty = 0; ty <= int(TTy::Real); ++ty)
                for (int h = 0; h <= int(THandled::Unhandled); ++h) {
                    TCase k{TSource(s), TTarget(tg), TTy(ty), THandled(h)};
                    SCOPED_TRACE(Name(k));
                    TProgram p = Build(k);
                    const TSourceInfo& src = Info(k.Source);
                    const TTyInfo& tyi = Info(k.Ty);
                    const bool fails = k.Source != TSource::HandledInside;
                    auto r = RunScript(p.Text, MakeHost());
                    ASSERT_TRUE(r.Compiled) << r.FirstMessage() << "\n" << p.Text;
                    // An escaping exception stops the run before any Out line executes, so the
                    // output stays empty. The reported position is the raise's for script sources
                    // and the assignment's for all others.
                    if (fails && k.Handled == THandled::Unhandled) {
                        EXPECT_FALSE(r.Ran) << p.Text;
                        EXPECT_EQ(r.Error.ClassName, src.Class[ty]);
                        EXPECT_EQ(r.Error.Message, src.Message[ty]);
                        EXPECT_EQ(r.Error.Row, src.RaisedInScript ? p.RaiseRow : p.AssignRow) << p.Text;
                        EXPECT_EQ(r.Error.Col, src.RaisedInScript ? p.RaiseCol : p.AssignCol) << p.Text;
                        EXPECT_EQ(r.Output, "");
                        continue;
                    }
                    ASSERT_TRUE(r.Ran)
                        << r.Error.Message << " at " << r.Error.Row << ":" << r.Error.Col << "\n"
                        << p.Text;
                    // the target, read back where it is visible, holds the new value only when
                    // the call succeeded; every other place keeps its first value
                    const std::string target =
                        fails || k.Target == TTarget::Statement ? tyi.InitOut : tyi.OkOut;
                    // Finally, Reraised and Caller pass the exception on, so Work neither prints
                    // its target nor returns a value to WR.
                    const bool workReturned = !fails || k.Handled == THandled::SameRoutine;
                    std::string expected;
                    // This is the line from Work's own Out.
                    if (workReturned && k.Target != TTarget::ExitValue)
                        expected += target + "\n";
                    // Only the place written as the target can hold Ok, and only if the call
                    // succeeded; the Local, Result and Statement targets never appear in this
                    // line.
                    auto show = [&](TTarget which) {
                        return k.Target == which && !fails ? std::string(tyi.OkOut)
                                                           : std::string(tyi.InitOut);
                    };
                    // WR takes Work's result only when Work returned
                    std::string wr =
                        workReturned && (k.Target == TTarget::Result || k.Target == TTarget::ExitValue)
                            ? target
                            : tyi.InitOut;
                    // Example: host into Global as Integer, handled by the Caller. There is no
                    // Work line, then "7 7 7 7 7 7", then "EConvertError:host refused -1 0".
                    expected += wr + " " + show(TTarget::Global) + " " + show(TTarget::Field) + " " +
                                show(TTarget::Element) + " " + show(TTarget::Property) + " " +
                                show(TTarget::VarParam) + "\n";
                    // Note runs once when the call fails, in Work's handler or in the caller's.
                    // Fin is 1 only when Work's finally block ran.
                    std::string log = fails ? std::string(src.Class[ty]) + ":" + src.Message[ty] : "";
                    expected += log + " " + (k.Handled == THandled::Finally ? "1" : "0") + "\n";
                    EXPECT_EQ(r.Output, expected) << p.Text;
                }
}

} // namespace
