#include "analysis/IvGraphFit.h"

namespace tavu {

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
    const int32_t conductancePrefix = currentPrefix - voltagePrefix + PrefixNone;
    return {
        Measurement_t(g, conductancePrefix, "S"),
        Measurement_t(1.0 / g, 2 * PrefixNone - conductancePrefix, "Ohm"),
        Measurement_t(-b / g, voltagePrefix, "V"),
        Measurement_t(b, currentPrefix, "A"),
    };
}

} // namespace tavu
