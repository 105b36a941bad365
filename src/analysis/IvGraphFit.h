#ifndef TAVU_ANALYSIS_IVGRAPHFIT_H
#define TAVU_ANALYSIS_IVGRAPHFIT_H

#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <string>
#include <vector>

// The least-squares line through n I/V points (voltages x in the prefix
// voltagePrefix of volts, currents y in currentPrefix of amperes), as four
// measurements in this order:
//   conductance G, the slope, in siemens with prefix current - voltage + 5;
//   resistance 1 / G in ohms with prefix 10 - (prefix of G);
//   reversal voltage -b / G in the voltage prefix, "V";
//   current at 0 V, the intercept b, in the current prefix, "A".
// Points over mV and pA give nS, GOhm, mV and pA. Points whose voltages are
// all equal have no slope: the values are then infinite or not a number.
std::vector<Measurement_t> ivLinearFit(
    const double* x, const double* y, int n, int32_t voltagePrefix, int32_t currentPrefix);

// A fit needs at least this many points.
constexpr int MinIvFitPoints = 3;

// Why the least-squares line through n points gives no figures, in words for
// the fit table ("No fit: ..."); empty when it gives finite ones. Fewer than
// MinIvFitPoints points give no fit: a line through two points fits nothing
// and is any chord the noise of two bins makes it, and one point or points
// at a single voltage have no slope at all. A line without slope (equal
// currents everywhere) has no finite resistance or reversal voltage.
std::string ivFitProblem(const double* x, const double* y, int n);

#endif
