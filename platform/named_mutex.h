// named_mutex.h — process-wide named mutexes for the single-instance checks: one lock file per
// name in the user's runtime folder, held with flock while the handle is open. The lock goes away
// with the process, so a crashed copy never blocks the next start.
#pragma once

constexpr int PLAT_MUTEX_EXISTS = -1;   // another holder has it
constexpr int PLAT_MUTEX_FAILED = -2;   // the lock file could not be made; nobody holds it

// Creates the mutex owned by the caller; returns a handle (0 or above) or one of the codes above.
int  Plat_CreateNamedMutex(const char* name);
void Plat_CloseNamedMutex(int handle);
