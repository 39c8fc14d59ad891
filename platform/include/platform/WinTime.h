// Local time, with a clock that tests can set.
#pragma once

#include "platform/WinTypes.h"
