#pragma once

namespace tarnwick {

// A walk holds one descriptor per folder level; lets a deep tree use all the process may.
void raiseOpenFileLimit();

} // namespace tarnwick
