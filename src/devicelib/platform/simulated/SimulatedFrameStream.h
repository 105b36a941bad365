#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFRAMESTREAM_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFRAMESTREAM_H

#include "devicelib/core/Clock.h"
#include "devicelib/platform/simulated/SimulatedFpgaBoardModel.h"
#include "devicelib/platform/simulated/SimulatedProtocolPlayer.h"
#include "devicelib/platform/simulated/SimulatedSignalGenerator.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace sim {

// The measurement stream of a simulated FPGA board: frames of the model's
// format produced as time passes on the device library's clock, kept in a
// FIFO of the board until the host reads them.
//
// At the selected rate r, the samples produced by time t are
// floor((t - start) * r), grouped into frames of samplesPerFrame samples
// (a frame is produced once all its samples are). Each frame is sync word,
// type word, length word and payload, all big-endian, and the next frame
// follows at once. A FIFO that overflows drops its oldest bytes, cutting
// through frames as a real board's would. A started protocol (see
// SimulatedProtocolPlayer) moves the command of every channel sample by
// sample from the first sample after its start. Byte positions in the stream
// ("stream offsets") count every byte produced since the last restart,
// dropped or not; faults are placed by them.
//
// Not thread-safe: its owner serialises the calls.
class SimulatedFrameStream {
public:
    // A FIFO of 32 MiB by default.
    static constexpr std::size_t DefaultFifoBytes = 32u << 20;

    SimulatedFrameStream(const SimulatedFpgaBoardModel& model, uint64_t seed,
        std::size_t fifoBytes = DefaultFifoBytes);

    // Starts producing at t with an empty FIFO and stream offset 0; the
    // settings stay as applied.
    void restart(Clock::time_point t);
    // Stops producing (the FIFO is emptied and its storage handed back).
    void halt();
    // Empties the FIFO and goes on producing (a board that flushes its
    // output buffer). The bytes count as discarded.
    void discardPending();
    bool running() const { return running_; }

    // Takes the settings of a register image: sampling rate, holding
    // voltages, current range, the channels' input and stimulus switches,
    // the clamping modality, and for a model with a protocol-reset bit
    // the stop (bit set) or start (bit cleared) of its protocol. Frames due
    // under the old settings up to now are produced first.
    void applyImage(const std::vector<uint16_t>& image, Clock::time_point now);
    // The protocol trigger: starts the protocol programmed in image with
    // the first sample due after now. Ignored by a model without protocols
    // and by one that starts its protocol with the reset bit.
    void startProtocol(const std::vector<uint16_t>& image, Clock::time_point now);
    // The state-array trigger: the channels enabled in image follow the
    // states programmed in it from the first sample due after now, each
    // state held for its timeout (to the frame), then its timeout state. A
    // state without a timeout holds for ever. Ignored by a model without a
    // state array. A restart stops the state array.
    void startStateArray(const std::vector<uint16_t>& image, Clock::time_point now);
    // The state the state array is in, or -1 when it is not running.
    int32_t stateArrayState() const { return stateRunning_ ? static_cast<int32_t>(state_) : -1; }
    // Whether a started protocol is still playing its items.
    bool protocolRunning() const { return player_.running(); }
    // The rate in force (0 when the rate field selects no table entry).
    double samplingRateHz() const { return rateHz_; }

    // Fast boards: with frames > 0, only the first `frames` data frames
    // after a restart or a change of settings are generated sample by
    // sample (a change of holding voltage shows its transient once); the
    // next `frames` frames are then generated once and repeated from there
    // on, so a stream of tens of megasamples per second costs little more
    // than copying bytes. 0 (the default) generates every sample. The
    // repeated frames carry no events; events keep arriving at the cells'
    // rates: while one shows, the repeated frame is copied with the event
    // currents added to its current codes.
    void setRepeatedPeriod(uint32_t frames);
    uint32_t repeatedPeriod() const { return period_; }
    // Puts cell on current channel c (see SimulatedSignalGenerator::setCell).
    void setCell(uint32_t channel, const SimulatedCell& cell);

    // Produces every frame due by now.
    void produceUntil(Clock::time_point now);
    // Bytes waiting in the FIFO.
    std::size_t available() const { return fifoSize_; }
    // Moves up to n bytes from the FIFO to dst; answers how many.
    std::size_t take(uint8_t* dst, std::size_t n);
    // The earliest time at which the FIFO will hold at least n bytes
    // (n at most the FIFO size), or time_point::max() when it never will
    // (halted, or no rate). A time not after now means: already there.
    Clock::time_point timeWhenAvailable(std::size_t n) const;

    // Appends a frame of the given kind now (between two data frames). Its
    // length word is the payload's size. Ignored when the stream is halted.
    void injectFrame(SimulatedFrameKind kind, const std::vector<uint16_t>& payload);
    // Inverts (corrupts) or removes (drops) `count` bytes from stream offset
    // `offset` on, when they are produced. Bytes already produced are not
    // changed.
    void corruptBytes(uint64_t offset, uint64_t count);
    void dropBytes(uint64_t offset, uint64_t count);

    // Bytes of one data frame (the voltage-only frame that precedes each
    // current-only frame included).
    std::size_t dataFrameBytes() const { return groupBytes_; }
    uint64_t producedBytes() const { return produced_; }
    // Samples (rows of every channel) produced since the stream was made,
    // over every restart, dropped or not: what a test compares with the
    // rows that arrived or were reported lost.
    uint64_t producedSamples() const { return producedSamples_; }
    uint64_t overflowBytes() const { return overflow_; }
    // From now on, overflowBytesAfterMark counts only the dropped bytes of
    // frames produced after this call (a FIFO drops its oldest bytes first:
    // a full FIFO goes on dropping what it held at the mark until all of
    // that has left it). A restart drops the mark.
    void markOverflow();
    // Dropped bytes of frames produced after the last mark, summed over
    // every mark and restart (every dropped byte when none was set).
    uint64_t overflowBytesAfterMark() const { return overflowAfterMark_; }
    // A host that reads the stream finds bytes missing wherever the FIFO
    // dropped (or discarded) bytes that do not end and begin on frame
    // boundaries: a frame cut through, which a parser reports as a data
    // loss after the rows of the frames it received whole before the cut.
    // Whether the loss found after `rows` such rows (rows of whole frames
    // since the last restart) cut only frames produced before the last
    // mark: true when a cut lies there, or up to one frame per cut so far
    // after it (a host may take a frame out of the bytes around a cut),
    // and no cut up to there reached a frame produced after the mark;
    // false without a mark, and once frames no longer follow one another
    // as produced (an injected frame or a fault placed since the last
    // restart), where a cut cannot be told.
    bool lossAfterRowsMadeBeforeMark(uint64_t rows) const;
    uint64_t deliveredBytes() const { return delivered_; }
    uint64_t discardedBytes() const { return discarded_; }
    std::size_t fifoCapacity() const { return fifoCapacity_; }
    // Hands the FIFO's storage back while nothing reads the board (its
    // host closed it): the bytes waiting are kept aside and the stream goes
    // on as before; the storage is taken again when bytes come or are
    // read. Answers nothing: what the stream produces and delivers is the
    // same either way.
    void releaseFifoStorage();
    // Bytes of storage the FIFO holds now: its capacity, or the bytes kept
    // aside while it is released.
    std::size_t fifoStorageBytes() const { return fifo_ ? fifoCapacity_ : parked_.size(); }

    SimulatedSignalGenerator& signalGenerator() { return signals_; }

private:
    struct Edit {
        uint64_t offset;
        uint64_t count;
        bool drop;
    };

    void produceGroup(uint64_t index);
    // Counts bytes dropped from the head of the FIFO (and, after them,
    // bytes that never reached it).
    void noteOverflow(uint64_t bytes);
    // The stream's bytes from..to (offsets) never reach the host: notes the
    // frames this cuts through (lossAfterRowsMadeBeforeMark).
    void noteMissing(uint64_t from, uint64_t to);
    // The state array: enters state s (its voltage on the enabled
    // channels, its timeout counted), and lets n samples pass in it.
    void enterState(uint32_t s);
    void advanceStates(uint64_t samples);
    // The holding voltages with the state's voltage on the enabled
    // channels, to the signal generator.
    void applyHolding();
    void playProtocol(const std::vector<uint16_t>& image);
    // Appends the next data frame(s) of the generator to bytes.
    void buildGroup(std::vector<uint8_t>& bytes);
    void appendFrame(std::vector<uint8_t>& out, SimulatedFrameKind kind, const uint16_t* payload,
        std::size_t words) const;
    // Writes the sync, type and length words of a frame; answers the end.
    uint8_t* putHeader(uint8_t* out, SimulatedFrameKind kind, std::size_t words) const;
    void emit(std::vector<uint8_t>& bytes);
    void emitCopy(const uint8_t* bytes, std::size_t n);
    // Whether a fault is placed in the next n bytes of the stream.
    bool editsTouch(std::size_t n) const;
    void push(const uint8_t* bytes, std::size_t n);
    // Takes the FIFO's storage again after releaseFifoStorage, with the
    // bytes kept aside at its front.
    void holdFifoStorage();
    // Empties the FIFO (the bytes kept aside too).
    void clearFifo();
    std::size_t frameBytes(std::size_t words) const;
    uint64_t dueGroups(Clock::time_point now) const;

    SimulatedFpgaBoardModel model_;
    SimulatedFrameKind dataKind_;
    SimulatedSignalGenerator signals_;
    std::size_t groupBytes_ = 0;
    // Where a data frame's group holds the current codes of its first
    // sample, and the bytes from one sample's currents to the next.
    std::size_t currentsOffset_ = 0;
    std::size_t currentsStride_ = 0;

    SimulatedProtocolPlayer player_;
    // Whether the protocol moves the commands (voltage clamp, or current
    // clamp on a model that offers it), and the factor from its values to
    // the command's unit (pA per mV of its layout in current clamp).
    bool protocolDrives_ = true;
    double stimulusScale_ = 1.0;
    // The protocol-reset bit as last applied.
    bool protocolReset_ = false;

    bool running_ = false;
    double rateHz_ = 0.0;
    Clock::time_point epoch_{}; // start of the current rate
    uint64_t groupsSinceEpoch_ = 0;

    // The holding voltages of the last image, and the state array's
    // programme (from its trigger's image) and where it is.
    std::vector<double> holding_;
    bool stateRunning_ = false;
    std::vector<uint16_t> stateImage_;
    std::vector<bool> stateEnabled_;
    uint32_t statesNum_ = 0;
    uint32_t state_ = 0;
    bool stateTimesOut_ = false;
    uint64_t stateSamplesLeft_ = 0;

    // Left uninitialised: only bytes that were pushed are ever read. Taken
    // when the first bytes come; while released (null), the fifoSize_
    // bytes waiting are in parked_ and fifoHead_ is 0.
    std::unique_ptr<uint8_t[]> fifo_;
    std::vector<uint8_t> parked_;
    std::size_t fifoCapacity_ = 0;
    std::size_t fifoHead_ = 0;
    std::size_t fifoSize_ = 0;

    uint64_t produced_ = 0;
    uint64_t producedSamples_ = 0;
    uint64_t overflow_ = 0;
    uint64_t delivered_ = 0;
    uint64_t discarded_ = 0;
    // Bytes that entered the FIFO (or were dropped before they could) up to
    // the last mark, counted as overflow_ + delivered_ + discarded_ +
    // fifoSize_ are: bytes leave in the order they came.
    uint64_t overflowMark_ = 0;
    uint64_t overflowAfterMark_ = 0;
    // The cuts since the last restart (noteMissing), in stream order: the
    // rows of whole frames before each and the offset where its missing
    // bytes end; the newest KeptCuts of them. Frames are counted whole
    // until one of them loses a byte.
    struct Cut {
        uint64_t wholeRows;
        uint64_t end;
    };
    static constexpr std::size_t KeptCuts = 4096;
    std::deque<Cut> cuts_;
    bool cutsForgotten_ = false;
    uint64_t cutsDropped_ = 0;
    bool cutsKnown_ = true;
    uint64_t damagedFrames_ = 0;
    uint64_t nextUndamagedFrame_ = 0;
    uint64_t missingEnd_ = 0;
    std::vector<Edit> edits_;

    // Repeated period (setRepeatedPeriod): the frames' bytes, built on
    // first use after each change of settings.
    uint32_t period_ = 0;
    std::vector<uint8_t> loop_;

    // Scratch space, kept to avoid allocating per frame.
    std::vector<int16_t> voltages_;
    std::vector<int16_t> currents_;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> group_;
};

} // namespace sim

#endif
