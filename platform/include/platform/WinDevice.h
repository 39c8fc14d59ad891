// Physical drives and SCSI ports: CreateFileA of device names and DeviceIoControl.
#pragma once

#include "platform/WinTypes.h"
