/*
 * Turns a list of phases into the flat list of segments, linked by position, that the device runs.
 * Expander walks the phases once: item phases append one segment, while loop phases rewrite the
 * links and repetition counts of the segments at the end of the list. Loops and walk share the
 * segment list, the count checked against the limit, and the end of the last loop's block, which a
 * later loop may not reach into. The first loop that fails stops the walk.
 */
#include "protocol/ProtocolExpansion.h"

#include "protocol/ProtocolStimulusSource.h"
#include "protocol/ProtocolXHoldItem.h"
#include "protocol/ProtocolXRampItem.h"
#include "protocol/ProtocolXRestItem.h"
#include "protocol/ProtocolXSinItem.h"
#include "protocol/ProtocolXStepTStepItem.h"

#include <cstdint>
#include <iterator>

namespace {

// Step to Sine append one segment, the two repeats act on segments already made, and None adds
// nothing.
enum class PhaseKind { Step, Hold, Ramp, Sine, Repeat, ScaledRepeat, None };

// Voltage and current variants expand alike, so they share a kind. A type not listed falls to None
// and makes no segment.
PhaseKind kindOf(int type)
{
    namespace t = protocol_item_type;
    switch (type) {
    case t::VStepTStep:
    case t::IStepTStep:
    case t::VStep:
    case t::IStep:
    case t::VTStep:
    case t::ITStep:
    case t::VConst:
    case t::IConst:
    case t::VRest:
    case t::IRest:
        return PhaseKind::Step;
    case t::VHold:
    case t::IHold:
        return PhaseKind::Hold;
    case t::VRamp:
    case t::IRamp:
        return PhaseKind::Ramp;
    case t::VSin:
    case t::ISin:
        return PhaseKind::Sine;
    case t::VRepSeq:
    case t::IRepSeq:
    case t::VRepSeqWithSteps:
    case t::IRepSeqWithSteps:
    case t::VInfRepSeq:
    case t::IInfRepSeq:
        return PhaseKind::Repeat;
    case t::VRepSeqScaled:
    case t::IRepSeqScaled:
        return PhaseKind::ScaledRepeat;
    default:
        return PhaseKind::None;
    }
}

// A phase seen through the interface the segment constructors read.
class PhaseStimulus : public ProtocolStimulusSource {
public:
    explicit PhaseStimulus(const ProtocolPhase& phase)
        : phase_(phase)
    { }
    double getX0() const override { return phase_.x0; }
    double getXStep() const override { return phase_.xStep; }
    double getT0() const override { return phase_.t0; }
    double getTStep() const override { return phase_.tStep; }
    bool getReceiveData() const override { return phase_.receiveData; }
    bool isStimulusHalfOn() const override { return phase_.stimulusHalf; }

private:
    // The phase must outlive this object. run() passes it as a temporary that ends with the append
    // call, so a segment has to copy what it needs.
    const ProtocolPhase& phase_;
};

// Repetition counts go to the device as 16-bit numbers.
int truncated(int repetitions)
{
    return static_cast<uint16_t>(repetitions);
}

// A copy of segment with another next index, of the segment's own class.
std::unique_ptr<ProtocolItem> copyWithNext(const ProtocolItem& segment, int nextItemIdx)
{
    // The link is passed in because a copy sits at another position than its source. A segment of
    // none of the three classes gives null, which scaledRepeat() skips.
    if (const auto* step = dynamic_cast<const ProtocolXStepTStepItem*>(&segment)) {
        return std::make_unique<ProtocolXStepTStepItem>(*step, nextItemIdx);
    }
    if (const auto* ramp = dynamic_cast<const ProtocolXRampItem*>(&segment)) {
        return std::make_unique<ProtocolXRampItem>(*ramp, nextItemIdx);
    }
    if (const auto* sine = dynamic_cast<const ProtocolXSinItem*>(&segment)) {
        return std::make_unique<ProtocolXSinItem>(*sine, nextItemIdx);
    }
    return nullptr;
}

// Good for one run: it refers to the caller's phase list, and run() moves the segments out.
class Expander {
public:
    Expander(const std::vector<ProtocolPhase>& phases, double holding, bool holdingReferenced)
        : phases_(phases)
        , holding_(holding)
        , offset_(holdingReferenced ? holding : 0.0)
        , itemCount_(static_cast<int>(phases.size()))
    { }

    ProtocolExpansion run(int maxItemsNum)
    {
        for (std::size_t i = 0; i < phases_.size() && status_ == ProtocolStarted; ++i) {
            const ProtocolPhase& phase = phases_[i];
            switch (kindOf(phase.type)) {
            case PhaseKind::Step:
                // count() is the position this segment takes, so count() + 1 links it to the one
                // after it; the first segment gets 1.
                append(std::make_unique<ProtocolXStepTStepItem>(
                    PhaseStimulus(phase), offset_, count() + 1));
                break;
            case PhaseKind::Hold:
                append(std::make_unique<ProtocolXHoldItem>(PhaseStimulus(phase), count() + 1));
                break;
            case PhaseKind::Ramp:
                append(std::make_unique<ProtocolXRampItem>(
                    PhaseStimulus(phase), offset_, count() + 1));
                break;
            case PhaseKind::Sine:
                append(
                    std::make_unique<ProtocolXSinItem>(PhaseStimulus(phase), offset_, count() + 1));
                break;
            case PhaseKind::Repeat:
                repeat(phase, i + 1 == phases_.size());
                break;
            case PhaseKind::ScaledRepeat:
                scaledRepeat(phase);
                break;
            case PhaseKind::None:
                break;
            }
        }

        ProtocolExpansion result;
        // These checks come after the walk and replace a loop's own status: a lone repeat that
        // asks for one item brings the count to 0 and ends as ProtocolNoItems. The comparison is
        // unsigned, so a negative limit turns into a very large one.
        if (static_cast<uint32_t>(itemCount_) > static_cast<uint32_t>(maxItemsNum)) {
            status_ = ProtocolTooManyItems;
        } else if (itemCount_ == 0) {
            status_ = ProtocolNoItems;
        }
        result.status = status_;
        result.segments = std::move(segments_);
        return result;
    }

private:
    int count() const { return static_cast<int>(segments_.size()); }

    void append(std::unique_ptr<ProtocolItem> segment) { segments_.push_back(std::move(segment)); }

    // Checks the block of n segments a loop acts on; sets the status when
    // the loop cannot be made.
    bool blockFits(int n)
    {
        // With 5 segments and sequenceEnd_ at 3, a block of 2 starts at 3 and fits; a block of 3
        // starts at 2, inside the earlier loop, and overlaps.
        if (count() < n) {
            status_ = ProtocolNotEnoughItems;
        } else if (count() - n < sequenceEnd_) {
            status_ = ProtocolOverlappingSequences;
        }
        return status_ == ProtocolStarted;
    }

    // Appends the loop's rest, when it has one, to its block of n segments.
    void appendRest(const ProtocolPhase& phase, int& n)
    {
        // The rest joins the block, so n grows for the caller too and the rest is linked and
        // repeated like the other segments. With a block of 0 items, the rest alone becomes the
        // loop.
        if (phase.restTime != 0.0) {
            append(std::make_unique<ProtocolXRestItem>(
                phase.restValue + offset_, phase.restTime, count() + 1));
            ++n;
            ++itemCount_;
        }
    }

    void repeat(const ProtocolPhase& phase, bool last)
    {
        const int r = phase.repetitions;
        int n = phase.itemsNum;
        // The loop phase is part of the initial count but makes no segment itself: two steps and a
        // repeat with a rest count 3 - 1 + 1 = 3.
        --itemCount_;
        // A negative block would reach outside the list, and a count below
        // -1 would wrap into a huge 16-bit repetition count.
        if (n < 0 || r < -1) {
            status_ = ProtocolNotEnoughItems;
        } else if (blockFits(n) && r < 0 && !last) {
            status_ = ProtocolMidInfiniteSequence;
        }
        if (status_ == ProtocolStarted) {
            appendRest(phase, n);
            if (n > 0) {
                // The last segment links to the position after it; taking off n gives the block's
                // first. With 5 segments and n = 3, 5 becomes 2, and positions 2 to 4 loop.
                segments_.back()->nextItemIdx -= n;
                for (int j = count() - n; j < count(); ++j) {
                    // The phase counts the repeats after the first execution: 4 is stored as 5,
                    // and -1 as 0, endless.
                    segments_[j]->repetitions = truncated(r + 1);
                    segments_[j]->stepPerRepetition = phase.withSteps;
                }
            }
        }
        sequenceEnd_ = count();
    }

    void scaledRepeat(const ProtocolPhase& phase)
    {
        const int r = phase.repetitions;
        int n = phase.itemsNum;
        const int scale = phase.scaleFactor;
        --itemCount_;
        // A scale factor below 1 would divide by zero (or flip the copies),
        // a repetition count below 1 would make endless or no copies.
        if (n < 0 || scale < 1 || r < 1) {
            status_ = ProtocolNotEnoughItems;
        } else {
            blockFits(n);
        }
        if (status_ == ProtocolStarted) {
            appendRest(phase, n);
            const int first = count() - n;
            // Alternating copies run in pairs, one of each sign, so the count is halved and
            // rounded up: 5 gives 3 rounds of two passes.
            const int copyRepetitions = truncated(phase.alternating ? (r + 1) / 2 : r);
            const int passes = phase.alternating ? 2 : 1;
            const double reversed = phase.reversed ? -1.0 : 1.0;

            std::vector<std::unique_ptr<ProtocolItem>> copies;
            int made = count();
            for (int k = 0; k < passes; ++k) {
                // The second pass exists only when alternating and has the opposite sign; reversed
                // flips every pass.
                const double sign = (k == 1 ? -1.0 : 1.0) * reversed;
                for (int j = first; j < first + n; ++j) {
                    // made is the position the copy has if appended. It advances only for copies
                    // really made, so the links have no gaps.
                    std::unique_ptr<ProtocolItem> copy = copyWithNext(*segments_[j], made + 1);
                    if (!copy) {
                        continue;
                    }
                    ++made;
                    copy->rescale(sign, scale, holding_, phase.leakHolding);
                    copy->repetitions = copyRepetitions;
                    copies.push_back(std::move(copy));
                }
            }
            const int s = static_cast<int>(copies.size());
            if (s > 0) {
                // All passes form one loop. With 5 segments, n = 2 and one pass, the copies link
                // to 6 and 7, and the 7 becomes 5, the first copy.
                copies.back()->nextItemIdx -= s;
            }
            // The device gets the copies too.
            itemCount_ += s;

            if (!phase.preceding) {
                for (auto& copy : copies) {
                    append(std::move(copy));
                }
            } else {
                for (auto& copy : copies) {
                    // Placed before the block, the copies start n positions earlier than they were
                    // numbered for: in the same example 6 and 5 become 4 and 3.
                    copy->nextItemIdx -= n;
                }
                for (int j = first; j < first + n; ++j) {
                    // The originals move back by s places and their links with them: 4 and 5
                    // become 6 and 7. Links of earlier segments stay, so the one that led to the
                    // block now leads to the copies.
                    segments_[j]->nextItemIdx += s;
                }
                segments_.insert(segments_.begin() + first, std::make_move_iterator(copies.begin()),
                    std::make_move_iterator(copies.end()));
            }
        }
        // Covers originals and copies in either order, so a later loop cannot take in part of
        // them.
        sequenceEnd_ = count();
    }

    const std::vector<ProtocolPhase>& phases_;
    const double holding_;
    const double offset_;
    std::vector<std::unique_ptr<ProtocolItem>> segments_;
    int itemCount_;
    // Position just past the last loop's segments; 0 until a loop is handled, so the first may
    // reach back to the start.
    int sequenceEnd_ = 0;
    ProtocolApplicationStatus_t status_ = ProtocolStarted;
};

} // namespace

ProtocolExpansion expandProtocolPhases(const std::vector<ProtocolPhase>& phases, double holding,
    bool holdingReferenced, int maxItemsNum)
{
    return Expander(phases, holding, holdingReferenced).run(maxItemsNum);
}

std::string protocolExpansionLabel(ProtocolApplicationStatus_t status)
{
    switch (status) {
    case ProtocolNotEnoughItems:
        return "Not enough items for sequence";
    case ProtocolOverlappingSequences:
        return "Overlapping sequences";
    case ProtocolMidInfiniteSequence:
        return "Mid infinite sequence";
    case ProtocolTooManyItems:
        return "Too many protocol items";
    default:
        return std::string();
    }
}
