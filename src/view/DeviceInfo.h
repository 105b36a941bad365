#ifndef TAVU_VIEW_DEVICEINFO_H
#define TAVU_VIEW_DEVICEINFO_H

#include "devicelib/core/ErrorCodes.h"

#include <cstdint>

// What a device reports about itself: the device library's answer to the
// query and, when that answer is Success, the three numbers. A controller
// asks the library and hands the record to the view that shows it.
struct DeviceInfo {
    ErrorCodes_t result = ErrorUnknown;
    int32_t version = 0;
    int32_t subversion = 0;
    int32_t fwVersion = 0;
};

#endif
