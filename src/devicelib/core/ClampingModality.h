#ifndef TAVU_DEVICELIB_CORE_CLAMPINGMODALITY_H
#define TAVU_DEVICELIB_CORE_CLAMPINGMODALITY_H

#include <cstdint>

// How an amplifier holds the cell. ClampingModalitiesNum doubles as "none":
// it is the modality of a device that offers none, and of every device until
// its first modality change.
enum ClampingModality_t : uint32_t {
    VoltageClamp = 0,
    ZeroCurrentClamp = 1,
    CurrentClamp = 2,
    DynamicClamp = 3,
    ClampingModalitiesNum = 4
};

#endif
