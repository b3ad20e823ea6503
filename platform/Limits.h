#pragma once

namespace tarnwick {

// A walk holds one descriptor per folder level; lets a deep tree use all the process may.
void raiseOpenFileLimit();

// Grows the process's descriptor table once to hold up to 4096 descriptors (or what the limit
// allows) before threads start: with several threads, each later doubling of the table waits
// for the kernel's grace period, several milliseconds with nothing else done. Opens nothing
// that stays open and never touches a descriptor in use.
void reserveDescriptorTable();

} // namespace tarnwick
