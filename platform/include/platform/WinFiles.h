// Files, folders and paths with Windows semantics on POSIX.
#pragma once

#include "platform/WinTypes.h"
