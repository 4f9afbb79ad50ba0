#pragma once
// Internal: a compiled program and the compiler's entry points.
#include "script/ScriptNodes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hv::script {

struct TRoutine {
    std::string Name;
    TRoutineSig Sig;
    int Level = 1; // 1: declared in the program; n+1: nested in a routine of level n
    int FrameSize = 0;
    int ResultSlot = -1;
    std::vector<std::pair<int, TType*>> Aggregates; // local records and static arrays to allocate
    TStmtP Body;
    TStmt* Single = nullptr; // the body's only statement: run without the block around it
    bool HeapSlots = true;   // some slot can hold a heap reference (else a call's frame is only zeroed)
    bool Defined = false;
    int Row = 0, Col = 0;
};

struct TMessage {
    std::string Type; // "Error", "Warning", "Hint"
    int Row = 0, Col = 0;
    std::string Text;
};

class TProgram {
public:
    std::shared_ptr<const TScriptHost> Host;
    TTypePool Types;
    std::vector<std::unique_ptr<TRoutine>> Routines;
    std::vector<TType*> GlobalTypes;                   // one per global slot
    std::vector<std::pair<int, std::string>> HostVars; // global slot, lower-case name
    TStmtP Main;
    TSystemClasses Sys;
    std::map<std::string, int> GlobalNames; // lower-case name -> slot of the program's variables
    int64_t Bytes = 0;                      // what the program holds in the heap (each run is charged it)
};

// Compiles a program. Returns nullptr with messages on failure; an empty message list on
// failure means the host has declarations without bindings. Under a THeapCharge, a block the
// charge refuses ends the compile with CompileMemoryMessage where it was.
std::unique_ptr<TProgram> CompileProgram(std::shared_ptr<const TScriptHost> host,
                                         const std::u16string& source, std::vector<TMessage>& messages);

// The compile's error when what it takes would pass the memory limit.
std::string CompileMemoryMessage(int64_t limit);

// Host declarations in Pascal text (throw EScriptBinding on errors).
TRoutineSig ParseRoutineDecl(TScriptHost& host, const std::string& text);
THostProperty ParsePropertyDecl(TScriptHost& host, const std::string& text);
void ParseHostDeclarations(TScriptHost& host, const std::string& text);
TType* ParseHostType(TScriptHost& host, const std::string& name, const std::string& text);

// The plain forms of routine and property declarations, read without the compiler (what
// ParseRoutineDecl and ParsePropertyDecl try first). False: not a plain form, nothing changed;
// the compiler reads it (or reports its error).
bool ScanRoutineDecl(const TScriptHost& host, TTypePool& pool, const std::string& text, TRoutineSig& sig);
bool ScanPropertyDecl(const TScriptHost& host, const std::string& text, THostProperty& property);

} // namespace hv::script
