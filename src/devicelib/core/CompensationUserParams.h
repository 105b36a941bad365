#ifndef TAVU_DEVICELIB_CORE_COMPENSATIONUSERPARAMS_H
#define TAVU_DEVICELIB_CORE_COMPENSATIONUSERPARAMS_H

#include <cstdint>

// Index of a compensation value as the user sets it: one descriptor list of
// the device's compensation controls and one entry of each channel's row of
// compensation values each. The indexes without a name here are used by
// some models only, by number: 4 correction lag, 6 prediction percentage,
// 7 prediction time constant, 8 leak conductance, 10 bridge resistance.
enum CompensationUserParams_t : uint32_t {
    // Pipette capacitance in voltage clamp (pF).
    U_CpVc = 0,
    // Membrane capacitance (pF).
    U_Cm = 1,
    // Access resistance (MOhm).
    U_Rs = 2,
    // Access-resistance correction percentage (%).
    U_RsCp = 3,
    // Access-resistance prediction gain.
    U_RsPg = 5,
    // Pipette capacitance in current clamp (pF).
    U_CpCc = 9,
    CompensationUserParamsNum = 11
};

#endif
