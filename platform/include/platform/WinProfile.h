// INI profile functions with Windows behaviour.
#pragma once

#include "platform/WinTypes.h"
