#pragma once
// What a program that runs profile scripts sets up once at its start, before any thread runs one.
//
// Descriptors: the soft limit of open files is raised to the hard one (every profile's streams,
// connections and listeners share the process's descriptors).
//
// Allocator: glibc's malloc raises its thresholds as large blocks come and go, and then keeps what
// a run freed: the top of each profile thread's arena is given back only above the (raised) trim
// threshold, which malloc_trim at the end of a run does not touch. With the thresholds fixed and
// the arenas bounded, a block of 1 MiB or more is mapped on its own and unmapped when freed, an
// arena keeps at most a few MiB of free top, and the process comes back near its rest after many
// profiles ran, however large their runs were.
namespace hv::script {

void PrepareProcessForScripts();

} // namespace hv::script
