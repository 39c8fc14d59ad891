// The event log, on syslog.
#pragma once

#include "platform/WinTypes.h"
