#ifndef TAVU_DEVICELIB_CORE_PROCEDURESTATUS_H
#define TAVU_DEVICELIB_CORE_PROCEDURESTATUS_H

#include <cstdint>

// Per-channel outcome of the offset-recalibration and liquid-junction
// procedures, as the application reads it.
enum ProcedureStatus_t : uint32_t {
    // Requested and not yet taken up by the procedure thread; also the
    // value every channel starts with.
    ProcedureNotStarted = 0,
    ProcedureRunning = 1,
    // Stopped by a request while running.
    ProcedureInterrupted = 2,
    ProcedureSucceeded = 3,
    // The offset stayed too large after correction, or the liquid junction
    // got no usable response; the previous value was restored.
    ProcedureFailed = 4,
    // Liquid junction only: no convergence within the step limit; the last
    // voltage stays.
    ProcedureTooManyIterations = 5,
    // Liquid junction only: the current stayed saturated; the previous
    // voltage was restored.
    ProcedureSaturated = 6,
    // Set by the reset operations.
    ProcedureReset = 7
};

#endif
