// Adapters, UUIDs, OS version and host names.
#pragma once

#include "platform/WinTypes.h"
