// The id of the running process (GetCurrentProcessId on Windows).
#pragma once

namespace qemos {

int CurrentProcessId();

}  // namespace qemos
