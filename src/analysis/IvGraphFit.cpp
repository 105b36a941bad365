/*
 * Fits current against voltage by least squares and says in words when the fit has no usable
 * result. ivLinearFit does the arithmetic without checking its input; ivFitProblem screens the
 * point count, pointers and voltages, then runs the same fit and inspects its figures.
 */
#include "analysis/IvGraphFit.h"

#include <algorithm>
#include <cmath>

std::vector<Measurement_t> ivLinearFit(
    const double* x, const double* y, int n, int32_t voltagePrefix, int32_t currentPrefix)
{
    double xMean = 0.0;
    double yMean = 0.0;
    for (int i = 0; i < n; ++i) {
        xMean += x[i];
        yMean += y[i];
    }
    xMean /= n;
    yMean /= n;
    double sxy = 0.0;
    double sxx = 0.0;
    for (int i = 0; i < n; ++i) {
        sxy += (y[i] - yMean) * (x[i] - xMean);
        sxx += (x[i] - xMean) * (x[i] - xMean);
    }
    const double g = sxy / sxx;
    const double b = yMean - xMean * g;
    // Prefixes count steps of 1000 around PrefixNone (5), so a quotient subtracts them and adds 5
    // back: pA (1) over mV (4) gives 2, which is nS.
    const int32_t conductancePrefix = currentPrefix - voltagePrefix + PrefixNone;
    return {
        Measurement_t(g, conductancePrefix, "S"),
        Measurement_t(1.0 / g, 2 * PrefixNone - conductancePrefix, "Ohm"),
        Measurement_t(-b / g, voltagePrefix, "V"),
        Measurement_t(b, currentPrefix, "A"),
    };
}

std::string ivFitProblem(const double* x, const double* y, int n)
{
    if (n < MinIvFitPoints || x == nullptr || y == nullptr) {
        const int points = std::max(n, 0);
        const std::string count = points == 0 ? std::string("no points")
            : points == 1                     ? std::string("1 point")
                                              : std::to_string(points) + " points";
        return "No fit: " + count + ", at least " + std::to_string(MinIvFitPoints) + " needed";
    }
    bool oneVoltage = true;
    for (int i = 1; i < n; ++i) {
        oneVoltage = oneVoltage && x[i] == x[0];
    }
    if (oneVoltage) {
        return "No fit: all " + std::to_string(n) + " points at one voltage";
    }
    // The prefixes only label the results and do not enter the values, so PrefixNone serves for
    // any input.
    const std::vector<Measurement_t> fit = ivLinearFit(x, y, n, PrefixNone, PrefixNone);
    // Tested before the loop, where the infinite 1 / g would give the less specific message.
    if (fit[0].value == 0.0) {
        return "No fit: the current does not change with the voltage";
    }
    for (const Measurement_t& m : fit) {
        if (!std::isfinite(m.value)) {
            return "No fit: the points give no finite line";
        }
    }
    return std::string();
}
