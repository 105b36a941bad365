#ifndef TAVU_TESTS_SUPPORT_STEADYCELL_H
#define TAVU_TESTS_SUPPORT_STEADYCELL_H

#include "devicelib/platform/simulated/SimulatedSignalGenerator.h"

namespace tavu_test {

// A cell of 10 + 90 MOhm towards -100 mV without noise or events: held at
// 0 mV, a steady 1 nA.
inline sim::SimulatedCell steadyOneNanoampCell()
{
    sim::SimulatedCell cell;
    cell.accessMegaohm = 10.0;
    cell.leakMegaohm = 90.0;
    cell.restingMillivolts = -100.0;
    cell.noisePicoamps = 0.0;
    cell.eventRateHz = 0.0;
    return cell;
}

} // namespace tavu_test

#endif
