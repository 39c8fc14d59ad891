// Named machine-wide mutexes.
#pragma once

#include "platform/WinTypes.h"
