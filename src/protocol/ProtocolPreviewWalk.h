#ifndef TAVU_PROTOCOL_PROTOCOLPREVIEWWALK_H
#define TAVU_PROTOCOL_PROTOCOLPREVIEWWALK_H

// The drawing of an expanded protocol as the protocol preview shows it: the
// walk over the device segments sweep by sweep, the curves it draws, the
// timing entry of every segment instance, the stimulus extent, and the
// checks of every drawn segment against the device's limits.

#include "protocol/ProtocolApplicationStatus.h"
#include "protocol/ProtocolTimingEntry.h"

#include <array>
#include <cfloat>
#include <vector>

class ProtocolItem;

// Most points of one preview curve.
constexpr int PreviewCurvePointsMax = 1024;
// Points of one sine period.
constexpr int PreviewSinePoints = 21;
// sin(2 pi k / 20) for k = 0 to 20, computed once and shared.
const std::array<double, PreviewSinePoints>& previewSineTable();

// The stimulus values an item may take on a range [rangeMin, rangeMax] with
// the holding value h (all in the range's prefix): the range intersected
// with the range shifted by the holding.
struct StimulusLimits {
    double minimum = 0.0;
    double maximum = 0.0;
};
StimulusLimits stimulusLimits(double rangeMin, double rangeMax, double holding);

// Curve styles of the preview: a segment that receives data is solid, or
// dashed on the marked last pass of a loop; one that does not is dotted.
constexpr int PreviewSolidCurve = 4;
constexpr int PreviewDotCurve = 5;
constexpr int PreviewDashCurve = 6;

struct PreviewCurve {
    int kind = PreviewSolidCurve;
    double penWidth = 2.0; // 2 in the first sweep, 1 in later ones
    std::vector<double> x; // ms
    std::vector<double> y;
};

struct PreviewWalkSettings {
    int sweeps = 0;
    double holding = 0.0; // where each sweep starts, at time 0
    // The minimal preview draws at most four passes of a loop, then its
    // last repetition marked, and records no timing entries.
    bool minimal = false;
    StimulusLimits limits;
    // The duration range's minimum (ms). Durations below it, and durations
    // of 0 or less, fail the check.
    double minimumDuration = 0.0;
};

struct PreviewWalk {
    std::vector<PreviewCurve> curves;
    // 0, or the last failed check: 6 a value above the allowed maximum (or
    // not finite), 7 one below the allowed minimum, 8 a duration below the
    // minimum (or a sine frequency that is not a positive number).
    ProtocolApplicationStatus_t status = ProtocolStarted;
    // Smallest and largest stimulus drawn; {DBL_MAX, -DBL_MAX} when nothing
    // was drawn.
    double stimulusMinimum = DBL_MAX;
    double stimulusMaximum = -DBL_MAX;
};

// Walks sweeps 0 to sweeps - 1 of the segments. Each sweep starts at
// (0, holding) and visits the segments from the first, following their
// next-item indexes: a segment that closes a loop sends the walk back to
// the loop's first segment until its repetitions are done (a full preview
// draws an endless loop twice, the second pass marked). With entries, every
// visited segment instance is appended to it.
PreviewWalk walkProtocolPreview(const std::vector<ProtocolItem*>& segments,
    const PreviewWalkSettings& settings, ProtocolTimingList* entries);

#endif
