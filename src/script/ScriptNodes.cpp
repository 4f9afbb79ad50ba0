// Run time of the statements that raise and handle script exceptions, and the errors of real
// arithmetic.
#include "script/ScriptCompoundNodes.h"

namespace hv::script {

// ---- reals ---------------------------------------------------------------------------------

void RealDivideByZero(TCtx& c, double a) {
    if (a == 0 || std::isnan(a))
        c.Run->Raise(c.Run->Sys.InvalidOp, "Invalid floating point operation");
    c.Run->Raise(c.Run->Sys.ZeroDivide, "Floating point division by zero");
}

void RealOverflow(TCtx& c) {
    c.Run->Raise(c.Run->Sys.InvalidOp, "Floating point overflow");
}

// ---- long chains of operators ----------------------------------------------------------------

// The value of a node, read along the kind of its type.
static TValue ValueOf(TExpr* e, TCtx& c) {
    TValue v;
    if (e->Type->IsOrdinal())
        v.I = e->EvalI(c);
    else if (e->Type->Kind == TKind::Real)
        v.R = e->EvalR(c);
    else
        v = e->EvalV(c);
    return v;
}

TValue TChain::Run(TCtx& c) {
    TValue acc = ValueOf(First.get(), c);
    struct TGiveBack {
        TValue*& P;
        TValue* Outer;
        ~TGiveBack() { P = Outer; }
    } giveBack{Value, Value};
    Value = &acc;
    for (auto& s : Steps)
        acc = ValueOf(s.get(), c);
    return acc;
}

// ---- exceptions ----------------------------------------------------------------------------

TFlow PendRaise(TCtx& c, EScriptRaise& e, const TStmt* s) {
    if (!e.Row) {
        e.Row = s->Row;
        e.Col = s->Col;
    }
    c.Run->Pending = std::move(e);
    return TFlow::Raise;
}

TFlow RaisedAt(TCtx& c, const TStmt* s) {
    EScriptRaise& e = c.Run->Pending;
    if (!e.Row) {
        e.Row = s->Row;
        e.Col = s->Col;
    }
    return TFlow::Raise;
}

void ThrowPending(TRun& run) {
    throw std::move(run.Pending); // (no local: nothing to clean up in this frame on the way out)
}

// The body's flow, with a script exception that still arrives as a C++ exception taken as a flow.
static TFlow RunGuarded(TStmt* body, TCtx& c) {
    try {
        return body->Exec(c);
    } catch (EScriptRaise& e) {
        return PendRaise(c, e, body);
    }
}

TFlow TTryExcept::Exec(TCtx& c) {
    TFlow flow = RunGuarded(Body.get(), c);
    if (flow != TFlow::Raise)
        return flow;
    TRun& run = *c.Run;
    EScriptRaise e = std::move(run.Pending);
    auto* o = static_cast<THeapObject*>(e.Obj.Get());
    struct THandling {
        TRun& Run;
        THandling(TRun& r, const EScriptRaise& e) : Run(r) { Run.Handling.push_back(e); }
        ~THandling() { Run.Handling.pop_back(); }
    };
    for (auto& on : Ons) {
        if (o && o->Class->InheritsFrom(on.Cls)) {
            THandling h(run, e);
            if (on.Var) {
                TRef<THeap> keep;
                on.Var->Ref(c, keep)->P = e.Obj;
            }
            return RunStmt(on.Body.get(), c);
        }
    }
    if (Else) {
        THandling h(run, e);
        return RunStmt(Else.get(), c);
    }
    if (Handler) {
        THandling h(run, e);
        return RunStmt(Handler.get(), c);
    }
    run.Pending = std::move(e); // no handler for its class: on to the enclosing try
    return TFlow::Raise;
}

TFlow TTryFinally::Exec(TCtx& c) {
    TFlow f = RunGuarded(Body.get(), c);
    if (f == TFlow::Raise) {
        // the finally part may raise and handle exceptions of its own: the one in flight waits
        EScriptRaise e = std::move(c.Run->Pending);
        if (Fin->Exec(c) == TFlow::Raise)
            return TFlow::Raise; // an exception that leaves the finally part replaces it
        c.Run->Pending = std::move(e);
        return TFlow::Raise;
    }
    TFlow g = Fin->Exec(c);
    return g != TFlow::Normal ? g : f;
}

TFlow TRaise::Exec(TCtx& c) {
    TRun& run = *c.Run;
    if (!E) {
        if (run.Handling.empty())
            run.Raise(run.Sys.Exception, "No exception to raise again");
        run.Pending = run.Handling.back(); // keeps where it was first raised
        return TFlow::Raise;
    }
    TValue v = E->EvalV(c);
    if (!v.P)
        run.Raise(run.Sys.AccessViolation, "Access violation: raise of a nil object");
    LiveObject(c, v);
    run.Pending = EScriptRaise{std::move(v.P), Row, Col};
    return TFlow::Raise;
}

} // namespace hv::script
