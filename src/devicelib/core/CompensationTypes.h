#ifndef TAVU_DEVICELIB_CORE_COMPENSATIONTYPES_H
#define TAVU_DEVICELIB_CORE_COMPENSATIONTYPES_H

#include <cstdint>

// Index of a compensation that is switched on and off per channel: one entry
// of the device's per-channel enable flags and of its option lists each.
// Types 0 to 5 belong to the voltage-clamp group, 6 and 7 to the
// current-clamp group. Types 2, 5 and 7 have no common meaning: a model that
// uses them defines what they switch, and addresses them by number.
enum CompensationTypes_t : uint32_t {
    // Pipette capacitance in voltage clamp.
    CompCfast = 0,
    // Membrane capacitance together with access resistance.
    CompCslowRs = 1,
    // Access-resistance correction; its options are correction bandwidths.
    CompRsCp = 3,
    // Access-resistance prediction.
    CompRsPg = 4,
    // Pipette capacitance in current clamp.
    CompCcCfast = 6,
    CompensationTypesNum = 8
};

#endif
