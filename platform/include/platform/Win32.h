// The one switch between the real Win32 API and the project's own layer for POSIX.
// Code outside platform/ includes only this header for anything the operating system provides.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <shlwapi.h>
#include <iphlpapi.h>
#include <winioctl.h>
#include <io.h>
#else
#include "platform/WinTypes.h"
#include "platform/WinFiles.h"
#include "platform/WinProfile.h"
#include "platform/WinTime.h"
#include "platform/WinMessages.h"
#include "platform/WinSync.h"
#include "platform/WinEventLog.h"
#include "platform/WinNet.h"
#include "platform/WinDevice.h"
#include "platform/WinString.h"
#include "platform/WinResources.h"
#endif

// The project's own calls, on every system.
#include "platform/FolderLock.h"
#include "platform/WinProcess.h"
