// Code-page conversions, character classes and the process heap.
#pragma once

#include "platform/WinTypes.h"
