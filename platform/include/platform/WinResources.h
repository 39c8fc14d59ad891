// Resources embedded in the executable.
#pragma once

#include "platform/WinTypes.h"
