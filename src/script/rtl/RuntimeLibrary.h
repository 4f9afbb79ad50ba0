#pragma once
// Declares the run-time library to a script host: the system routines beyond the language's own
// intrinsics, the date utilities, and the class library (TPersistent, TStrings, TStringList,
// TList, TStream, TFileStream, TMemoryStream, TStringStream) with its constants (fm*, so*, dup*)
// and exception classes. Every profile engine's host carries all three.
namespace hv::script {
class TScriptHost;
}

namespace hv::rtl {

void DeclareSystemRoutines(hv::script::TScriptHost& host);
void DeclareDateUtilities(hv::script::TScriptHost& host);
void DeclareClassLibrary(hv::script::TScriptHost& host);

// All three, in that order.
void DeclareRuntimeLibrary(hv::script::TScriptHost& host);

} // namespace hv::rtl
