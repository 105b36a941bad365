/*
 * Plays the byte stream of a simulated board into a bounded FIFO, on demand, from the time that
 * has passed. A register image sets rate, holding values, switches and protocol; produceUntil then
 * works out how many frame groups are due, produceGroup builds or repeats each one, emit applies
 * requested byte faults and push stores it, dropping the oldest bytes when full. take hands bytes
 * to the reader. Counters of dropped, delivered and discarded bytes give each byte a position
 * since restart, from which the loss bookkeeping works. Settings are changed only after the time
 * before them has been produced.
 */
#include "devicelib/platform/simulated/SimulatedFrameStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

// Fixes the layout of a frame group and sizes the sample buffers for one group. The capacity is at
// least 1 because the ring positions are taken modulo it.
SimulatedFrameStream::SimulatedFrameStream(
    const SimulatedFpgaBoardModel& model, uint64_t seed, std::size_t fifoBytes)
    : model_(model)
    , dataKind_(model.streamedDataKind())
    , signals_(model.voltageChannels, model.currentChannels, seed)
    , fifoCapacity_(std::max<std::size_t>(fifoBytes, 1))
{
    groupBytes_ = frameBytes(model_.kind(dataKind_).lengthWords);
    // In this kind a group is two frames, the voltages in front of the currents, and both are
    // produced, repeated and counted as one unit.
    if (dataKind_ == SimulatedFrameKind::DataCurrentOnly
        && model_.kind(SimulatedFrameKind::VoltageOnly).present() && model_.voltageChannels > 0) {
        groupBytes_ += frameBytes(model_.voltageChannels);
    }
    const std::size_t samples = model_.samplesPerFrame;
    // The current codes in a group as buildGroup lays it out.
    const std::size_t header = frameBytes(0);
    const std::size_t v = model_.voltageChannels;
    const std::size_t i = model_.currentChannels;
    switch (dataKind_) {
    case SimulatedFrameKind::Data:
        // With a 2-byte sync the header has 6 bytes, so 4 voltage and 4 current channels put the
        // first current at byte 14 and the next sample's currents 16 bytes further on.
        currentsOffset_ = header + 2 * v;
        currentsStride_ = 2 * (v + i);
        break;
    case SimulatedFrameKind::DataBlocked:
        currentsOffset_ = header + 2 * samples * v;
        currentsStride_ = 2 * i;
        break;
    default:
        // What the group holds beyond its data frame is the voltage frame in front, so the
        // currents begin after that frame and the data frame's own header.
        currentsOffset_ = groupBytes_ - frameBytes(model_.kind(dataKind_).lengthWords) + header;
        currentsStride_ = 2 * i;
        break;
    }
    voltages_.resize(samples * model_.voltageChannels);
    currents_.resize(samples * model_.currentChannels);
    for (std::size_t c = 0; c < model_.cells.size(); ++c) {
        signals_.setCell(static_cast<uint32_t>(c), model_.cells[c]);
    }
}

std::size_t SimulatedFrameStream::frameBytes(std::size_t words) const
{
    // The 4 bytes are the type word and the length word.
    return model_.syncBytes + 4 + 2 * words;
}

// Starts the stream anew at time t, with byte positions, loss records and pending faults back at
// zero. Settings from the last applied image, such as the rate and the holding values, stay in
// force.
void SimulatedFrameStream::restart(Clock::time_point t)
{
    running_ = true;
    epoch_ = t;
    groupsSinceEpoch_ = 0;
    clearFifo();
    produced_ = 0;
    overflow_ = 0;
    delivered_ = 0;
    discarded_ = 0;
    overflowMark_ = 0;
    cuts_.clear();
    cutsForgotten_ = false;
    cutsDropped_ = 0;
    cutsKnown_ = true;
    damagedFrames_ = 0;
    nextUndamagedFrame_ = 0;
    missingEnd_ = 0;
    edits_.clear();
    // A restarted FPGA plays no protocol.
    player_ = SimulatedProtocolPlayer();
    protocolReset_ = false;
    signals_.setStimulusMillivolts(0.0);
    if (stateRunning_) {
        // The flag must fall first, since applyHolding would otherwise put the state's voltage
        // back on the enabled channels.
        stateRunning_ = false;
        applyHolding();
    }
}

void SimulatedFrameStream::halt()
{
    running_ = false;
    clearFifo();
    fifo_.reset();
}

void SimulatedFrameStream::discardPending()
{
    // This is the position of the oldest byte still in the FIFO: each byte pushed since the
    // restart has been overwritten, delivered, discarded or is still waiting. The counter must not
    // move before the position is taken.
    const uint64_t from = overflow_ + delivered_ + discarded_;
    noteMissing(from, from + fifoSize_);
    discarded_ += fifoSize_;
    clearFifo();
}

void SimulatedFrameStream::clearFifo()
{
    fifoHead_ = 0;
    fifoSize_ = 0;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(parked_);
}

// Gives up the ring buffer while keeping its unread bytes, which move to parked_ in reading order.
// fifoSize_ stays as it is and then counts the parked bytes; holdFifoStorage reverses the move.
void SimulatedFrameStream::releaseFifoStorage()
{
    if (!fifo_) {
        return;
    }
    parked_.resize(fifoSize_);
    std::size_t at = 0;
    while (at < fifoSize_) {
        // A chunk ends at the buffer's end, so content that wraps round is copied in two pieces.
        const std::size_t chunk = std::min(fifoSize_ - at, fifoCapacity_ - fifoHead_);
        std::copy(fifo_.get() + fifoHead_, fifo_.get() + fifoHead_ + chunk, parked_.data() + at);
        at += chunk;
        fifoHead_ = (fifoHead_ + chunk) % fifoCapacity_;
    }
    fifoHead_ = 0;
    fifo_.reset();
}

// Must run before fifo_ is read or written, as the buffer may have been released or never made.
// Parked bytes land at the front, which is why the head returns to 0.
void SimulatedFrameStream::holdFifoStorage()
{
    if (fifo_) {
        return;
    }
    fifo_.reset(new uint8_t[fifoCapacity_]);
    std::copy(parked_.begin(), parked_.end(), fifo_.get());
    std::vector<uint8_t>().swap(parked_);
    fifoHead_ = 0;
}

void SimulatedFrameStream::markOverflow()
{
    // The mark is the position the next pushed byte will get, so all bytes pushed so far lie
    // before it.
    overflowMark_ = overflow_ + delivered_ + discarded_ + fifoSize_;
}

void SimulatedFrameStream::noteOverflow(uint64_t bytes)
{
    const uint64_t from = overflow_ + delivered_ + discarded_;
    const uint64_t to = from + bytes;
    if (to > overflowMark_) {
        // Only the part behind the mark counts: 50 bytes lost from position 100 with the mark at
        // 120 add 30.
        overflowAfterMark_ += to - std::max(from, overflowMark_);
    }
    overflow_ += bytes;
    noteMissing(from, to);
}

// Records the loss of the bytes at positions from up to, but not including, to. It counts the
// frames touched, each once, and keeps a cut where the loss leaves part of a frame behind. The
// counts rest on groups of equal size, which injected frames and byte faults break.
void SimulatedFrameStream::noteMissing(uint64_t from, uint64_t to)
{
    if (to <= from || groupBytes_ == 0) {
        return;
    }
    // Frames lie at multiples of groupBytes_ from the restart on. Every byte
    // before `from` has left the FIFO: the frames before from's own were
    // received whole unless bytes of theirs went missing.
    const uint64_t first = from / groupBytes_;
    const uint64_t last = (to - 1) / groupBytes_;
    if (from == missingEnd_ && !cuts_.empty() && cuts_.back().end == from) {
        // Nothing was read since the last bytes went missing: one cut.
        cuts_.back().end = to;
        missingEnd_ = to;
        // The frame in which the earlier loss ended is already counted, so the count goes on from
        // nextUndamagedFrame_ if that is later.
        damagedFrames_ += last + 1 - std::max(first, nextUndamagedFrame_);
        nextUndamagedFrame_ = last + 1;
        return;
    }
    missingEnd_ = to;
    // Leaves out the damaged frames from first on, which may already be counted. With 100-byte
    // groups, a loss of 250 to 450 damages frames 2 to 4; a later loss at 470 has first 4, so 3 -
    // (5 - 4) = 2 frames were damaged before it and 4 - 2 = 2 came whole.
    const uint64_t damagedBefore
        = damagedFrames_ - (nextUndamagedFrame_ > first ? nextUndamagedFrame_ - first : 0);
    // A loss that starts and ends on frame borders removes whole frames and leaves no torn bytes,
    // so it is counted as damage but makes no cut.
    if (from % groupBytes_ != 0 || to % groupBytes_ != 0) {
        // The list is bounded. Dropped cuts are still counted, because the search for a loss
        // allows one frame of slack for each cut so far.
        if (cuts_.size() == KeptCuts) {
            cuts_.pop_front();
            cutsForgotten_ = true;
            ++cutsDropped_;
        }
        cuts_.push_back({(first - damagedBefore) * model_.samplesPerFrame, to});
    }
    const uint64_t firstNew = std::max(first, nextUndamagedFrame_);
    if (last >= firstNew) {
        damagedFrames_ += last - firstNew + 1;
        nextUndamagedFrame_ = last + 1;
    }
}

// Tells whether a loss noticed after this many rows can be put down to a cut made of bytes from
// before the overflow mark. Where the records cannot decide, the answer is false.
bool SimulatedFrameStream::lossAfterRowsMadeBeforeMark(uint64_t rows) const
{
    // Nothing can be said after injected frames or byte faults, without a mark, or for rows that
    // may belong to a cut no longer kept.
    if (!cutsKnown_ || overflowMark_ == 0
        || (cutsForgotten_ && (cuts_.empty() || rows <= cuts_.front().wholeRows))) {
        return false;
    }
    // A host that takes a frame out of the bytes around a cut is a frame
    // ahead of the whole frames after it: a loss found up to one frame per
    // cut so far after a cut's whole rows may still be that cut's.
    bool found = false;
    uint64_t cutsSoFar = cutsDropped_;
    for (const Cut& cut : cuts_) {
        if (cut.wholeRows > rows) {
            break;
        }
        // A cut that ends at or before the mark leaves only bytes of frames
        // produced before it (the mark lies on a frame boundary); one that
        // ends after it may be the loss found here, or lie before it.
        if (cut.end > overflowMark_) {
            return false;
        }
        ++cutsSoFar;
        // With 10 samples per frame, a second cut after 50 whole rows explains a loss found at
        // rows 50 to 70.
        found = found || rows - cut.wholeRows <= cutsSoFar * model_.samplesPerFrame;
    }
    return found;
}

void SimulatedFrameStream::setRepeatedPeriod(uint32_t frames)
{
    // The stored loop holds exactly period_ groups, so it must be rebuilt when the number changes.
    // A period of 0 turns repetition off.
    period_ = frames;
    loop_.clear();
}

void SimulatedFrameStream::setCell(uint32_t channel, const SimulatedCell& cell)
{
    signals_.setCell(channel, cell);
    loop_.clear();
}

// Takes over all settings of a register image at the time now. The state array is the exception:
// its trigger keeps an image of its own.
void SimulatedFrameStream::applyImage(const std::vector<uint16_t>& image, Clock::time_point now)
{
    // The time up to now belongs to the old settings, so its frames must be made before any of
    // them change.
    if (running_) {
        produceUntil(now);
    }
    // A rate of 0 stops the stream: dueGroups then finds nothing new to produce.
    rateHz_ = 0.0;
    if (model_.samplingRateField.present()) {
        const uint32_t index = model_.samplingRateField.read(image);
        if (index < model_.samplingRatesHz.size()) {
            rateHz_ = model_.samplingRatesHz[index];
        }
    } else if (!model_.samplingRatesHz.empty()) {
        rateHz_ = model_.samplingRatesHz.front();
    }
    // Due groups are counted from the epoch at a single rate, so a new image needs a new epoch.
    // Starting the count at 0 also means that the first period_ groups are built afresh before any
    // are repeated.
    epoch_ = now;
    groupsSinceEpoch_ = 0;
    loop_.clear();
    signals_.setSamplingRate(rateHz_);
    if (rateHz_ > 0.0) {
        // The player gets whole nanoseconds: 30000 Hz becomes 33333.
        player_.setSamplePeriod(std::llround(1e9 / rateHz_));
    }

    const SimulatedCurrentClamp& clamp = model_.currentClamp;
    const bool currentClamp
        = clamp.present() && clamp.modalityField.read(image) == clamp.currentClampValue;
    const double clampPicoamps
        = SimulatedCurrentClamp::selected(clamp.currentRangeField, clamp.picoampsPerCode, image);
    const uint32_t channels = std::max<uint32_t>(model_.voltageChannels, model_.currentChannels);
    std::vector<double> holding(channels, 0.0);
    for (uint32_t c = 0; c < channels; ++c) {
        if (currentClamp) {
            // The holding words hold currents in codes of the current range.
            const SimulatedHoldingVoltages& words = model_.holdingVoltages;
            // Dividing by the scale gives back the code less its zero point, which then counts
            // picoamps: 20 mV at 0.5 mV per code is 40, and at 2 pA per code that makes 80 pA.
            holding[c] = words.present()
                ? words.millivolts(image, c) / words.millivoltsPerCode * clampPicoamps
                : 0.0;
        } else {
            // The liquid-junction compensation adds to the command.
            holding[c] = model_.holdingVoltages.millivolts(image, c)
                + model_.liquidJunctionVoltages.millivolts(image, c);
        }
    }
    signals_.setCurrentClamp(currentClamp);
    // Kept apart from what the signals get, so that channels can return to these values when the
    // state array stops driving them.
    holding_ = std::move(holding);
    applyHolding();
    signals_.setInputsOn(model_.inputSwitch.read(image, channels));
    std::vector<bool> stimuli = model_.stimulusSwitch.read(image, channels);
    if (currentClamp && clamp.currentStimulusSwitch.present()) {
        const std::vector<bool> currents = clamp.currentStimulusSwitch.read(image, channels);
        for (uint32_t c = 0; c < channels; ++c) {
            // In current clamp both switches must be on for the channel's stimulus to flow.
            stimuli[c] = stimuli[c] && currents[c];
        }
    }
    signals_.setStimuliOn(stimuli);
    if (model_.currentOffsets.present()) {
        std::vector<double> offsets(model_.currentChannels, 0.0);
        for (uint32_t c = 0; c < model_.currentChannels; ++c) {
            offsets[c] = model_.currentOffsets.picoamps(image, c);
        }
        signals_.setCurrentOffsets(offsets);
    }

    double picoamps = model_.currentReadoutPicoampsPerCode.front();
    if (model_.currentRangeField.present()) {
        const uint32_t range = model_.currentRangeField.read(image);
        if (range < model_.currentReadoutPicoampsPerCode.size()) {
            picoamps = model_.currentReadoutPicoampsPerCode[range];
        }
    }
    if (currentClamp) {
        signals_.setResolutions(SimulatedCurrentClamp::selected(
                                    clamp.voltageRangeField, clamp.voltageMillivoltsPerCode, image),
            clampPicoamps);
    } else {
        signals_.setResolutions(model_.voltageReadoutMillivoltsPerCode, picoamps);
    }

    const SimulatedProtocolLayout& protocol = model_.protocol;
    if (protocol.present()) {
        // In current clamp the protocol's values are currents, coded as the
        // holding currents are.
        protocolDrives_ = currentClamp || !protocol.modalityField.present()
            || protocol.modalityField.read(image) == protocol.voltageClampValue;
        // Replaces the voltage scale in the player's values by the current one: with 0.5 mV and 10
        // pA per code the factor is 20, so 50 becomes 1000 pA.
        stimulusScale_ = currentClamp && protocol.millivoltsPerCode != 0.0
            ? clampPicoamps / protocol.millivoltsPerCode
            : 1.0;
        if (protocol.resetField.present()) {
            // Only a change of the bit acts. Writing an image again with the bit still clear does
            // not restart the protocol, and after a restart of the stream the bit must be seen set
            // once before clearing it starts one.
            const bool reset = protocol.resetField.read(image) != 0;
            if (reset && !protocolReset_) {
                player_.stop();
            } else if (!reset && protocolReset_) {
                playProtocol(image);
            }
            protocolReset_ = reset;
        }
    }
}

// Hands the signals the image's holding values, overlaid with the current state's voltage on the
// enabled channels while the state array runs.
void SimulatedFrameStream::applyHolding()
{
    if (!stateRunning_) {
        signals_.setHoldingVoltages(holding_);
        return;
    }
    std::vector<double> holding = holding_;
    // The state number takes the place of the channel, as the voltage layout steps from state to
    // state.
    const double millivolts = model_.stateArray.voltage.millivolts(stateImage_, state_);
    for (std::size_t c = 0; c < holding.size() && c < stateEnabled_.size(); ++c) {
        if (stateEnabled_[c]) {
            holding[c] = millivolts;
        }
    }
    signals_.setHoldingVoltages(holding);
    // The stored frames show the former state's voltage and must not be repeated.
    loop_.clear();
}

void SimulatedFrameStream::startStateArray(
    const std::vector<uint16_t>& image, Clock::time_point now)
{
    const SimulatedStateArray& states = model_.stateArray;
    if (!states.present()) {
        return;
    }
    if (running_) {
        produceUntil(now);
    }
    // The states are read from this copy as they are entered, so images applied later leave a
    // running sequence alone until the next trigger.
    stateImage_ = image;
    const uint32_t channels = std::max<uint32_t>(model_.voltageChannels, model_.currentChannels);
    stateEnabled_ = states.enableSwitch.read(image, channels);
    statesNum_ = std::min<uint32_t>(states.statesNum.read(image), states.maxStates);
    const uint32_t initial = states.initialState.read(image);
    // Without a valid initial state the array stops, and the channels it drove go back to their
    // holding values.
    if (statesNum_ == 0 || initial >= statesNum_) {
        stateRunning_ = false;
        applyHolding();
        return;
    }
    stateRunning_ = true;
    enterState(initial);
}

void SimulatedFrameStream::enterState(uint32_t s)
{
    const SimulatedStateArray& states = model_.stateArray;
    state_ = s;
    const uint32_t first = states.firstStateWord + states.stateWords * s;
    stateTimesOut_ = states.timeoutFlag.movedBy(first).read(stateImage_) != 0;
    // A timeout code of 500 at 0.001 s and 10000 Hz lasts 5000 samples.
    const double samples = std::round(
        states.timeout.movedBy(first).read(stateImage_) * states.secondsPerTimeoutCode * rateHz_);
    // At least one sample, so that each change of state in advanceStates uses up some of the time.
    stateSamplesLeft_ = samples < 1.0 ? 1 : static_cast<uint64_t>(samples);
    applyHolding();
}

// Lets the given number of samples pass in the state array, entering the next state whenever the
// current one runs out. A state without a timeout stays as it is.
void SimulatedFrameStream::advanceStates(uint64_t samples)
{
    const SimulatedStateArray& states = model_.stateArray;
    // A chain of timeouts shorter than the samples passes state by state; a
    // bounded number of steps keeps a loop of short states from stalling.
    for (uint32_t steps = 0; stateRunning_ && stateTimesOut_ && samples > 0 && steps < 1000;
         ++steps) {
        if (samples < stateSamplesLeft_) {
            stateSamplesLeft_ -= samples;
            return;
        }
        // The rest carries over: with 5 samples left in this state and 8 to pass, the next state
        // starts with 3 already due.
        samples -= stateSamplesLeft_;
        const uint32_t first = states.firstStateWord + states.stateWords * state_;
        const uint32_t next = states.timeoutState.movedBy(first).read(stateImage_);
        if (next >= statesNum_) {
            // A timeout into no state holds the state reached.
            stateTimesOut_ = false;
            return;
        }
        enterState(next);
    }
}

void SimulatedFrameStream::startProtocol(const std::vector<uint16_t>& image, Clock::time_point now)
{
    // A model with a reset field starts its protocol through applyImage alone, so the trigger does
    // nothing there.
    if (!model_.protocol.present() || model_.protocol.resetField.present()) {
        return;
    }
    if (running_) {
        produceUntil(now);
    }
    playProtocol(image);
}

void SimulatedFrameStream::playProtocol(const std::vector<uint16_t>& image)
{
    player_.start(SimulatedProtocol::read(model_.protocol, image));
    loop_.clear();
}

// Counts the groups that should exist by now, measured from the epoch. The result never falls
// below the number already produced, so a clock reading that goes back makes nothing happen.
uint64_t SimulatedFrameStream::dueGroups(Clock::time_point now) const
{
    if (!running_ || !(rateHz_ > 0.0) || now <= epoch_) {
        return groupsSinceEpoch_;
    }
    const double seconds = std::chrono::duration<double>(now - epoch_).count();
    // The small addition keeps a sample whose time was computed from this
    // rate from being missed by rounding.
    const double samples = std::floor(seconds * rateHz_ + 1e-7);
    // Only full groups count: 100 samples at 3 per frame give 33 groups, and the last sample
    // waits.
    const uint64_t groups = static_cast<uint64_t>(samples) / model_.samplesPerFrame;
    return std::max(groups, groupsSinceEpoch_);
}

void SimulatedFrameStream::produceUntil(Clock::time_point now)
{
    const uint64_t due = dueGroups(now);
    if (due <= groupsSinceEpoch_) {
        return;
    }
    uint64_t n = due - groupsSinceEpoch_;
    producedSamples_ += n * model_.samplesPerFrame;
    // Frames that would only overflow the FIFO again are not built: their
    // time passes (the signals move on) and their bytes count as dropped.
    const uint64_t keep = fifoCapacity_ / groupBytes_ + 1;
    if (n > keep) {
        const uint64_t skipped = n - keep;
        signals_.skip(skipped * model_.samplesPerFrame);
        advanceStates(skipped * model_.samplesPerFrame);
        if (player_.started()) {
            player_.skip(skipped * model_.samplesPerFrame);
        }
        // The groups still to be built would push out the waiting bytes as well, so these are
        // counted as lost now, while fifoSize_ still holds their number.
        noteOverflow(fifoSize_ + skipped * groupBytes_);
        clearFifo();
        produced_ += skipped * groupBytes_;
        // The skipped bytes never pass through emit, so faults that lie wholly among them are
        // removed, and one that reaches beyond is cut down to the part still to come.
        for (auto it = edits_.begin(); it != edits_.end();) {
            if (it->offset + it->count <= produced_) {
                it = edits_.erase(it);
                continue;
            }
            if (it->offset < produced_) {
                it->count -= produced_ - it->offset;
                it->offset = produced_;
            }
            ++it;
        }
        groupsSinceEpoch_ += skipped;
        n = keep;
    }
    for (uint64_t g = 0; g < n; ++g) {
        produceGroup(groupsSinceEpoch_ + g);
    }
    groupsSinceEpoch_ += n;
}

// Makes one group, counted from the epoch, in one of three ways: newly built, copied from the
// stored loop, or copied with event currents added.
void SimulatedFrameStream::produceGroup(uint64_t index)
{
    // The state array moves on frame by frame: a state lasts to the frame.
    if (stateRunning_) {
        advanceStates(model_.samplesPerFrame);
    }
    // A playing protocol changes the signals from sample to sample, so its
    // frames are never repeated; the repetition starts over behind it.
    if (player_.running()) {
        loop_.clear();
    } else if (period_ > 0 && index >= period_) {
        if (loop_.empty()) {
            // The repeated frames carry no events: an event among them would
            // come back with every repetition, dozens of identical events a
            // second instead of the cells' few.
            loop_.reserve(static_cast<std::size_t>(period_) * groupBytes_);
            signals_.setEventsSuspended(true);
            // Each buildGroup call appends, so loop_ ends up with period_ groups one behind the
            // other.
            for (uint32_t p = 0; p < period_; ++p) {
                buildGroup(loop_);
            }
            signals_.setEventsSuspended(false);
        }
        // Events arrive at the cells' rates; a frame that shows one is the
        // repeated frame with the event currents added.
        const std::size_t at = static_cast<std::size_t>((index - period_) % period_) * groupBytes_;
        if (!signals_.eventDue(model_.samplesPerFrame)) {
            emitCopy(loop_.data() + at, groupBytes_);
            return;
        }
        if (model_.currentChannels > 0) {
            // Where no fault touches the frame and it lands in one piece of
            // the FIFO, the events go straight onto its copy there.
            holdFifoStorage();
            // The sum shows that the group fits without wrapping and without pushing anything out;
            // the strict comparison keeps push from taking its path for oversized input, which
            // moves the head. Together they ensure that the bytes land where the pointer below
            // says.
            if (!editsTouch(groupBytes_) && groupBytes_ < fifoCapacity_
                && fifoHead_ + fifoSize_ + groupBytes_ <= fifoCapacity_) {
                // Must be taken before emitCopy, which raises fifoSize_.
                uint8_t* landed = fifo_.get() + fifoHead_ + fifoSize_;
                emitCopy(loop_.data() + at, groupBytes_);
                signals_.addEvents(
                    landed + currentsOffset_, currentsStride_, model_.samplesPerFrame);
                return;
            }
            // The events go onto a copy, since adding them to loop_ would repeat them in each
            // later round.
            group_.assign(loop_.data() + at, loop_.data() + at + groupBytes_);
            signals_.addEvents(
                group_.data() + currentsOffset_, currentsStride_, model_.samplesPerFrame);
            emit(group_);
            return;
        }
    }
    group_.clear();
    buildGroup(group_);
    emit(group_);
}

namespace {

// Writes n codes as big-endian words; answers the end. Eight at a time,
// which the compiler turns into a few vector instructions.
uint8_t* putCodes(uint8_t* out, const int16_t* codes, std::size_t n)
{
    constexpr std::size_t block = 8;
    std::size_t k = 0;
    for (; k + block <= n; k += block) {
        uint16_t words[block];
        std::memcpy(words, codes + k, sizeof words);
        for (std::size_t j = 0; j < block; ++j) {
            // Swapping the two bytes gives big-endian order on a host that stores the low byte
            // first. The loop for the last n % 8 codes uses shifts instead: -2, or 0xFFFE, goes
            // out as FF FE.
            words[j] = static_cast<uint16_t>((words[j] << 8) | (words[j] >> 8));
        }
        std::memcpy(out + 2 * k, words, sizeof words);
    }
    for (; k < n; ++k) {
        const uint16_t word = static_cast<uint16_t>(codes[k]);
        out[2 * k] = static_cast<uint8_t>(word >> 8);
        out[2 * k + 1] = static_cast<uint8_t>(word & 0xFF);
    }
    return out + 2 * n;
}

} // namespace

// Writes sync, type word and length word at out and answers the position behind them, where the
// payload goes. The room must already be there.
uint8_t* SimulatedFrameStream::putHeader(
    uint8_t* out, SimulatedFrameKind kind, std::size_t words) const
{
    const auto put = [&out](uint16_t value) {
        *out++ = static_cast<uint8_t>(value >> 8);
        *out++ = static_cast<uint8_t>(value & 0xFF);
    };
    if (model_.syncBytes == 4) {
        put(static_cast<uint16_t>(model_.syncWord >> 16));
    }
    put(static_cast<uint16_t>(model_.syncWord & 0xFFFF));
    put(model_.kind(kind).typeWord);
    put(static_cast<uint16_t>(words));
    return out;
}

// Draws the next samplesPerFrame samples from the signals and appends them to bytes as one group.
// Each call moves the signals on, and the protocol player too if one has started.
void SimulatedFrameStream::buildGroup(std::vector<uint8_t>& bytes)
{
    const std::size_t samples = model_.samplesPerFrame;
    const std::size_t v = model_.voltageChannels;
    const std::size_t i = model_.currentChannels;
    // Asks for started() where produceGroup asks for running(), so a player that has started but
    // no longer runs still supplies each sample's value.
    if (player_.started()) {
        // The protocol moves the command from sample to sample.
        for (std::size_t s = 0; s < samples; ++s) {
            const double stimulus = player_.next();
            signals_.setStimulusMillivolts(protocolDrives_ ? stimulus * stimulusScale_ : 0.0);
            // The buffers hold one sample's channels after another, so sample s begins at s * v. A
            // model without channels of a kind has an empty buffer, which must not be indexed, and
            // passes null.
            signals_.next(v > 0 ? &voltages_[s * v] : nullptr, i > 0 ? &currents_[s * i] : nullptr);
        }
    } else {
        signals_.next(voltages_.data(), currents_.data(), samples);
    }
    // The frames are written in place, the codes as big-endian words.
    const std::size_t start = bytes.size();
    bytes.resize(start + groupBytes_);
    uint8_t* out = bytes.data() + start;
    const std::size_t words = model_.kind(dataKind_).lengthWords;
    switch (dataKind_) {
    case SimulatedFrameKind::Data:
        out = putHeader(out, dataKind_, words);
        for (std::size_t s = 0; s < samples; ++s) {
            out = putCodes(out, &voltages_[s * v], v);
            out = putCodes(out, &currents_[s * i], i);
        }
        break;
    case SimulatedFrameKind::DataBlocked:
        out = putHeader(out, dataKind_, words);
        // The buffer already has the order of the blocked layout, so all samples go out in one
        // run.
        out = putCodes(out, voltages_.data(), voltages_.size());
        out = putCodes(out, currents_.data(), currents_.size());
        break;
    default:
        if (model_.kind(SimulatedFrameKind::VoltageOnly).present() && v > 0) {
            out = putHeader(out, SimulatedFrameKind::VoltageOnly, v);
            // The frame has one word per channel, so only the first sample's voltages are sent,
            // however many samples the data frame carries.
            out = putCodes(out, voltages_.data(), v);
        }
        out = putHeader(out, dataKind_, words);
        out = putCodes(out, currents_.data(), currents_.size());
        break;
    }
    // A model whose data frame declares more words than its channels fill
    // carries zeros in the rest.
    std::fill(out, bytes.data() + bytes.size(), uint8_t{0});
}

// Appends a single frame of any kind. The length word follows the payload given and not the
// model's layout for that kind.
void SimulatedFrameStream::appendFrame(std::vector<uint8_t>& bytes, SimulatedFrameKind kind,
    const uint16_t* payload, std::size_t words) const
{
    const std::size_t start = bytes.size();
    bytes.resize(start + frameBytes(words));
    uint8_t* out = putHeader(bytes.data() + start, kind, words);
    const auto put = [&out](uint16_t value) {
        *out++ = static_cast<uint8_t>(value >> 8);
        *out++ = static_cast<uint8_t>(value & 0xFF);
    };
    for (std::size_t w = 0; w < words; ++w) {
        put(payload[w]);
    }
}

// Tells whether a pending fault overlaps the next n bytes to be produced. Both ranges leave out
// their end: a fault on bytes 100 to 109 does not touch a frame that begins at 110.
bool SimulatedFrameStream::editsTouch(std::size_t n) const
{
    const uint64_t first = produced_;
    const uint64_t last = produced_ + n;
    for (const Edit& e : edits_) {
        if (e.offset < last && e.offset + e.count > first) {
            return true;
        }
    }
    return false;
}

void SimulatedFrameStream::emitCopy(const uint8_t* bytes, std::size_t n)
{
    // A fault is written into the bytes themselves, so a touched frame is copied first to keep the
    // stored loop intact.
    if (editsTouch(n)) {
        frame_.assign(bytes, bytes + n);
        emit(frame_);
        return;
    }
    produced_ += n;
    push(bytes, n);
}

// Applies the pending faults to the bytes, in place, and pushes what remains. Fault offsets count
// bytes as produced, before any are dropped.
void SimulatedFrameStream::emit(std::vector<uint8_t>& bytes)
{
    const uint64_t first = produced_;
    const uint64_t last = produced_ + bytes.size();
    bool dropping = false;
    std::vector<bool> keep;
    for (const Edit& e : edits_) {
        const uint64_t from = std::max(first, e.offset);
        const uint64_t to = std::min(last, e.offset + e.count);
        if (from >= to) {
            continue;
        }
        if (e.drop) {
            if (!dropping) {
                // The list of bytes to keep is only made once a drop applies, which spares
                // ordinary frames the allocation.
                keep.assign(bytes.size(), true);
                dropping = true;
            }
            for (uint64_t k = from; k < to; ++k) {
                keep[k - first] = false;
            }
        } else {
            for (uint64_t k = from; k < to; ++k) {
                // All bits are flipped, so two corrupting faults on the same byte cancel out.
                bytes[k - first] ^= 0xFF;
            }
        }
    }
    // Advances by the full size even when bytes are dropped, so that the offsets of later faults
    // keep their meaning.
    produced_ = last;
    // A fault that reaches past this frame stays in the list for the next one.
    edits_.erase(std::remove_if(edits_.begin(), edits_.end(),
                     [&](const Edit& e) { return e.offset + e.count <= last; }),
        edits_.end());
    if (dropping) {
        std::size_t out = 0;
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            if (keep[k]) {
                // Closing the gaps in place works because out never runs ahead of k.
                bytes[out++] = bytes[k];
            }
        }
        bytes.resize(out);
    }
    push(bytes.data(), bytes.size());
}

// Appends n bytes to the ring. When there is no room the oldest bytes give way, so the FIFO holds
// the latest part of the stream.
void SimulatedFrameStream::push(const uint8_t* bytes, std::size_t n)
{
    if (n == 0) {
        return;
    }
    holdFifoStorage();
    const std::size_t cap = fifoCapacity_;
    if (n >= cap) {
        // Only the last cap bytes can stay. All waiting bytes and the front of the new ones are
        // lost, and must be counted before the size is set to 0.
        noteOverflow(fifoSize_ + (n - cap));
        bytes += n - cap;
        n = cap;
        fifoHead_ = 0;
        fifoSize_ = 0;
    } else if (fifoSize_ + n > cap) {
        // With a capacity of 100, 90 bytes waiting and 30 coming, the 20 oldest go: 70 remain, and
        // the new ones fill the ring exactly.
        const std::size_t over = fifoSize_ + n - cap;
        fifoHead_ = (fifoHead_ + over) % cap;
        noteOverflow(over);
        fifoSize_ -= over;
    }
    std::size_t tail = (fifoHead_ + fifoSize_) % cap;
    std::size_t left = n;
    while (left > 0) {
        const std::size_t chunk = std::min(left, cap - tail);
        std::copy(bytes, bytes + chunk, fifo_.get() + tail);
        bytes += chunk;
        left -= chunk;
        tail = (tail + chunk) % cap;
    }
    fifoSize_ += n;
}

// Copies up to n of the oldest bytes to dst and answers how many there were, which may be fewer
// than n or 0. It makes no new frames; that is left to produceUntil.
std::size_t SimulatedFrameStream::take(uint8_t* dst, std::size_t n)
{
    const std::size_t cap = fifoCapacity_;
    const std::size_t k = std::min(n, fifoSize_);
    if (k > 0) {
        holdFifoStorage();
    }
    std::size_t left = k;
    while (left > 0) {
        const std::size_t chunk = std::min(left, cap - fifoHead_);
        std::copy(fifo_.get() + fifoHead_, fifo_.get() + fifoHead_ + chunk, dst);
        dst += chunk;
        left -= chunk;
        fifoHead_ = (fifoHead_ + chunk) % cap;
    }
    fifoSize_ -= k;
    // Bytes move from the waiting count to the delivered count, so the position of the next byte
    // to be pushed stays the same.
    delivered_ += k;
    // An emptied FIFO starts again at the front of its buffer: a host that
    // keeps up then cycles through the same few cache-warm pieces of it
    // instead of all of it.
    if (fifoSize_ == 0) {
        fifoHead_ = 0;
    }
    return k;
}

// Tells when n bytes will be waiting if nothing is taken or lost in the meantime. The earliest
// time point means they are there already, the latest that a stopped stream will not bring them.
Clock::time_point SimulatedFrameStream::timeWhenAvailable(std::size_t n) const
{
    if (fifoSize_ >= n) {
        return Clock::time_point::min();
    }
    if (!running_ || !(rateHz_ > 0.0)) {
        return Clock::time_point::max();
    }
    const uint64_t missing = n - fifoSize_;
    // Bytes arrive in whole groups, so the division rounds up: 250 missing bytes at 100 per group
    // need 3 groups.
    const uint64_t groups = (missing + groupBytes_ - 1) / groupBytes_;
    const double samples
        = static_cast<double>((groupsSinceEpoch_ + groups) * model_.samplesPerFrame);
    // The small subtraction keeps a rounding error of the division from
    // adding a nanosecond to an exact time.
    const double nanoseconds = std::ceil(samples * 1e9 / rateHz_ - 1e-3);
    // A signed 64-bit count ends near 9.22e18, and converting a larger double to it would be
    // undefined.
    if (nanoseconds >= 9e18) {
        return Clock::time_point::max();
    }
    return Clock::saturatingAdd(epoch_, Clock::duration(static_cast<int64_t>(nanoseconds)));
}

void SimulatedFrameStream::injectFrame(
    SimulatedFrameKind kind, const std::vector<uint16_t>& payload)
{
    if (!running_) {
        return;
    }
    // The extra frame shifts all later groups off the multiples of groupBytes_ that noteMissing
    // counts by, so cuts cannot be trusted again until a restart.
    cutsKnown_ = false;
    frame_.clear();
    appendFrame(frame_, kind, payload.data(), payload.size());
    emit(frame_);
}

// Asks for count bytes from offset on to be inverted when they are produced. The offset counts
// from the restart, and bytes already produced are not changed.
void SimulatedFrameStream::corruptBytes(uint64_t offset, uint64_t count)
{
    if (count > 0) {
        edits_.push_back({offset, count, false});
        cutsKnown_ = false;
    }
}

// Asks for bytes to be left out of the stream. They never reach the FIFO, so they are not counted
// as overflow, and the bytes after them move up.
void SimulatedFrameStream::dropBytes(uint64_t offset, uint64_t count)
{
    if (count > 0) {
        edits_.push_back({offset, count, true});
        cutsKnown_ = false;
    }
}

} // namespace sim
