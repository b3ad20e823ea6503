#pragma once

#include <string>

namespace tarnwick {

// This machine's name as a scan records it in its snapshot; empty when the system gives none.
std::string machineName();

} // namespace tarnwick
