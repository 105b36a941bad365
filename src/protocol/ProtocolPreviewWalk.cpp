/*
 * Draws the expanded segment list as curves over time, sweep after sweep, and checks each segment
 * instance on the way. A sweep starts at the holding value and follows the segments' next indexes;
 * each visit extends or opens a curve, notes a failed check and hands back the end time, from
 * which the next visit starts. The last drawn point is kept apart from the curves so that a new
 * curve can begin where the previous one ended. A walker gathers its result in one member, so it
 * serves a single run.
 */
#include "protocol/ProtocolPreviewWalk.h"

#include "protocol/ProtocolItem.h"
#include "protocol/ProtocolXStepTStepItem.h"

#include <algorithm>
#include <cmath>

const std::array<double, PreviewSinePoints>& previewSineTable()
{
    // Filled on the first call; the reference handed out stays valid for the rest of the program.
    static const std::array<double, PreviewSinePoints> table = [] {
        std::array<double, PreviewSinePoints> values{};
        const double pi = std::acos(-1.0);
        // Point 5 is sin(pi / 2) = 1, and point 20 closes the period at about 0, since pi is
        // rounded.
        for (int k = 0; k < PreviewSinePoints; ++k) {
            values[k] = std::sin(2.0 * pi * k / 20.0);
        }
        return values;
    }();
    return table;
}

StimulusLimits stimulusLimits(double rangeMin, double rangeMax, double holding)
{
    // Both v and v + holding must lie in the range. For a range of -200 to 200, a holding of -80
    // raises the minimum to -120, as -120 - 80 = -200, and leaves the maximum; a holding of 50
    // lowers the maximum to 150 instead.
    if (holding < 0.0) {
        return {rangeMin - holding, rangeMax};
    }
    return {rangeMin, rangeMax - holding};
}

namespace {

class Walker {
public:
    Walker(const PreviewWalkSettings& settings, ProtocolTimingList* entries)
        : settings_(settings)
        , entries_(entries)
        , minimumDuration_(std::max(0.0, settings.minimumDuration))
    { }

    PreviewWalk run(const std::vector<ProtocolItem*>& segments);

private:
    // Draws one instance of a segment at time t and checks it; answers its
    // end time.
    double visit(const ProtocolItem& segment, int repetition, int sweep, bool marked, double t);
    void startCurve(int kind, int sweep);
    void addPoint(double x, double y);
    void noteValue(double v);
    void fail(ProtocolApplicationStatus_t status) { walk_.status = status; }
    bool durationFails(double d) const
    {
        // NaN answers false to both comparisons, hence the finite test. The test against 0 still
        // rejects a duration of 0 when the minimum is 0.
        return !std::isfinite(d) || d <= 0.0 || d < minimumDuration_;
    }

    // Held by reference, so the settings must outlive the walker.
    const PreviewWalkSettings& settings_;
    ProtocolTimingList* entries_;
    double minimumDuration_;
    PreviewWalk walk_;
    double lastX_ = 0.0;
    double lastY_ = 0.0;
    bool curveOpen_ = false;
};

PreviewWalk Walker::run(const std::vector<ProtocolItem*>& segments)
{
    const int count = static_cast<int>(segments.size());
    for (int s = 0; s < settings_.sweeps; ++s) {
        // Closing the curve here makes the new sweep start at (0, holding) with its own pen width,
        // even when the style stays the same.
        lastX_ = 0.0;
        lastY_ = settings_.holding;
        curveOpen_ = false;
        // n is the segment, r the pass of the current loop, k the block, counted up when a loop is
        // left, and f is set during a marked pass. One r serves the whole list, so loops must
        // follow each other and not nest.
        int n = 0;
        int r = 0;
        int k = 0;
        bool f = false;
        double t = 0.0;
        while (n < count) {
            const ProtocolItem& segment = *segments[n];
            const double e = visit(segment, r, s, f, t);
            // The pointer alone decides whether entries are recorded, in the minimal preview too.
            if (entries_ != nullptr) {
                ProtocolTimingEntry entry;
                entry.item = n;
                entry.repetition = r;
                entry.repetitions = segment.repetitions;
                entry.block = k;
                entry.sweep = s;
                entry.sweeps = settings_.sweeps;
                entry.stepPerRepetition = segment.stepPerRepetition;
                entry.start = t;
                entry.end = e;
                entries_->append(entry);
            }
            t = e;
            const int x = segment.nextItemIdx;
            // An index ahead of n continues the pass; one at or before n closes a loop. If segment
            // 0 points to 1, and 1 points back to 0 with 3 repetitions, both are visited with r =
            // 0, 1 and 2, then n becomes 2 and k becomes 1.
            if (x > n) {
                n = x;
                continue;
            }
            if (x < 0) {
                // No segment list the expansion makes points before its start.
                break;
            }
            const int repetitions = segment.repetitions;
            // A count of 0 is an endless loop, which only f can end. A segment that points to
            // itself with 1 repetition leaves here after one visit.
            if ((repetitions != 0 && r + 1 >= repetitions) || f) {
                ++n;
                r = 0;
                ++k;
                f = false;
                continue;
            }
            n = x;
            if (!settings_.minimal) {
                ++r;
                if (repetitions == 0) {
                    f = true;
                }
            } else if (r > 2) {
                // Reached at r = 3, after four passes. With 10 repetitions r runs 0, 1, 2, 3 and
                // then 9, so stepped values show the loop's end; an endless loop repeats pass 0
                // instead. With 4 or fewer repetitions the test above has already left the loop,
                // and no pass is marked.
                r = repetitions == 0 ? 0 : repetitions - 1;
                f = true;
            } else {
                ++r;
            }
        }
    }
    return walk_;
}

double Walker::visit(const ProtocolItem& segment, int repetition, int sweep, bool marked, double t)
{
    const int kind = !segment.receiveData ? PreviewDotCurve
        : marked                          ? PreviewDashCurve
                                          : PreviewSolidCurve;
    const PreviewWalkSettings& c = settings_;
    // curveOpen_ is tested first because back() needs a curve in the list. The size test leaves
    // room for a whole sine, the longest piece: a curve of 1002 points still takes 21 more, while
    // one of 1003 is replaced.
    if (!curveOpen_ || kind != walk_.curves.back().kind
        || walk_.curves.back().x.size() + PreviewSinePoints > PreviewCurvePointsMax - 1) {
        startCurve(kind, sweep);
    }
    switch (segment.kind) {
    case ProtocolItem::stepKind: {
        const auto* stepped = dynamic_cast<const ProtocolXStepTStepItem*>(&segment);
        const double tStep = stepped != nullptr ? stepped->tStep : 0.0;
        // With value0 = -80, value1 = 10, sweep 2 and repetition 3, a segment stepping per
        // repetition has j = 5 and v = -30; otherwise j = 2 and v = -60.
        const int j = sweep + (segment.stepPerRepetition ? repetition : 0);
        const double v = segment.value0 + j * segment.value1;
        const double d = segment.time0 + j * tStep;
        if (!std::isfinite(v)) {
            fail(ProtocolStimulusTooHigh);
        } else if (v < c.limits.minimum) {
            fail(ProtocolStimulusTooLow);
        } else if (v > c.limits.maximum) {
            fail(ProtocolStimulusTooHigh);
        }
        // Checked after the value, so a bad duration replaces a bad value in the status. Nothing
        // sets the status back, so a failure lasts until another replaces it.
        if (durationFails(d)) {
            fail(ProtocolDurationTooLow);
        }
        // Nothing is drawn back in time or out to infinity.
        const double drawn = std::isfinite(d) && d > 0.0 ? d : 0.0;
        if (std::isfinite(v)) {
            addPoint(t, v);
            addPoint(t + drawn, v);
            noteValue(v);
        }
        return t + drawn;
    }
    case ProtocolItem::rampKind: {
        const double from = segment.value0;
        const double to = segment.value1;
        const double d = segment.time0;
        const bool finite = std::isfinite(from) && std::isfinite(to);
        if (!finite || from > c.limits.maximum || to > c.limits.maximum) {
            fail(ProtocolStimulusTooHigh);
        }
        // Not an else branch: a ramp from above the maximum to below the minimum ends as too low.
        if (finite && (from < c.limits.minimum || to < c.limits.minimum)) {
            fail(ProtocolStimulusTooLow);
        }
        if (durationFails(d)) {
            fail(ProtocolDurationTooLow);
        }
        const double drawn = std::isfinite(d) && d > 0.0 ? d : 0.0;
        if (finite) {
            addPoint(t, from);
            addPoint(t + drawn, to);
            noteValue(from);
            noteValue(to);
        }
        return t + drawn;
    }
    case ProtocolItem::sinKind: {
        const double offset = segment.value0;
        const double amplitude = segment.value1;
        const double frequency = segment.time0;
        if (!std::isfinite(frequency) || frequency <= 0.0) {
            // No period to draw.
            fail(ProtocolDurationTooLow);
            return t;
        }
        // Hz to ms: 50 Hz gives a period of 20 ms, with points 1 ms apart.
        const double period = 1000.0 / frequency;
        const bool finite = std::isfinite(offset) && std::isfinite(amplitude);
        if (durationFails(period)) {
            fail(ProtocolDurationTooLow);
        } else if (!finite) {
            fail(ProtocolStimulusTooHigh);
        } else if (offset - amplitude < c.limits.minimum) {
            fail(ProtocolStimulusTooLow);
        } else if (offset + amplitude > c.limits.maximum) {
            fail(ProtocolStimulusTooHigh);
        }
        if (finite) {
            const auto& sine = previewSineTable();
            // The last point falls at t + period, the end time returned below, so the next segment
            // joins on.
            for (int i = 0; i < PreviewSinePoints; ++i) {
                addPoint(t + i * period / 20.0, offset + amplitude * sine[i]);
            }
            noteValue(offset - amplitude);
            noteValue(offset + amplitude);
        }
        return t + period;
    }
    default:
        return t;
    }
}

void Walker::startCurve(int kind, int sweep)
{
    PreviewCurve curve;
    curve.kind = kind;
    curve.penWidth = sweep == 0 ? 2.0 : 1.0;
    curve.x.reserve(PreviewCurvePointsMax);
    curve.y.reserve(PreviewCurvePointsMax);
    // Starting from the last drawn point keeps the line unbroken when the style changes or a curve
    // is full.
    curve.x.push_back(lastX_);
    curve.y.push_back(lastY_);
    walk_.curves.push_back(std::move(curve));
    curveOpen_ = true;
}

void Walker::addPoint(double x, double y)
{
    PreviewCurve& curve = walk_.curves.back();
    curve.x.push_back(x);
    curve.y.push_back(y);
    lastX_ = x;
    lastY_ = y;
}

void Walker::noteValue(double v)
{
    // The extent starts inverted, so a first value of -80 becomes both minimum and maximum.
    walk_.stimulusMinimum = std::min(walk_.stimulusMinimum, v);
    walk_.stimulusMaximum = std::max(walk_.stimulusMaximum, v);
}

} // namespace

PreviewWalk walkProtocolPreview(const std::vector<ProtocolItem*>& segments,
    const PreviewWalkSettings& settings, ProtocolTimingList* entries)
{
    return Walker(settings, entries).run(segments);
}
