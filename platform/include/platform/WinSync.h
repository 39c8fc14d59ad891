// Named machine-wide mutexes with Win32 semantics.
// Every handle opened with one name, in every process on the machine, refers to the same mutex.
// Ownership is per thread as on Windows: the owning thread may wait again (recursively) through
// any handle of that name and must release as often. A lock held by a process that ends, however
// it ends, is free at once. On POSIX the mutex is an flock() on a lock file in /tmp (a fixed
// folder, readable and writable for all, so it also reaches other users' processes).
// Threading: any thread may wait on and release a handle; CloseHandle once per handle.
#pragma once

#include "platform/WinTypes.h"

#define WAIT_OBJECT_0 0x00000000UL
#define WAIT_ABANDONED 0x00000080UL
#define WAIT_TIMEOUT 0x00000102UL
#define WAIT_FAILED 0xFFFFFFFFUL
#define INFINITE 0xFFFFFFFFUL

#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123L
#endif

// Creates the mutex `name` or opens it when it exists (then GetLastError() is
// ERROR_ALREADY_EXISTS, else ERROR_SUCCESS). The prefixes "Global\\" and "Local\\" choose the
// namespace on Windows and are accepted and ignored here: every name is machine-wide. A null name
// gives a mutex of its own that no other handle shares. With `bInitialOwner` the calling thread
// owns the mutex on return (waiting for it as WaitForSingleObject with INFINITE would).
// `lpMutexAttributes` is ignored. Null on failure (GetLastError: ERROR_INVALID_NAME for a name
// with a backslash after its prefix, or the system's reason).
HANDLE CreateMutexW(void* lpMutexAttributes, BOOL bInitialOwner, LPCWSTR name);

// Waits until the calling thread owns the mutex or `milliseconds` pass (INFINITE: no limit).
// WAIT_OBJECT_0 when owned (also when the thread owned it already: one more release is due),
// WAIT_TIMEOUT when the time passed, WAIT_FAILED (GetLastError: ERROR_INVALID_HANDLE) for a
// handle that is not a mutex of this layer. WAIT_ABANDONED (the caller now owns the mutex) when
// a thread of this process that owned it ended without releasing it; the lock of a process that
// ended is simply free again (WAIT_OBJECT_0).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Gives up one level of the calling thread's ownership; the mutex is free when every wait has
// been matched by a release. FALSE with ERROR_NOT_OWNER when the calling thread does not own it,
// ERROR_INVALID_HANDLE for a handle that is not a mutex of this layer.
BOOL ReleaseMutex(HANDLE handle);
