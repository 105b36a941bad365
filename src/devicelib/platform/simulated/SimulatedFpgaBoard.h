#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFPGABOARD_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFPGABOARD_H

#include "devicelib/core/Clock.h"
#include "devicelib/platform/simulated/SimulatedDevice.h"
#include "devicelib/platform/simulated/SimulatedFpgaBoardModel.h"
#include "devicelib/platform/simulated/SimulatedFrameStream.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// What the simulated FPGA boards (the Opal Kelly module and the USB data
// board) have in common: the model they imitate, the frame stream their
// FPGA produces with its counters and stream faults, and the one lock that
// serialises every member together with the change signal that wakes the
// transfers waiting under it.
//
// A board tells through streamLive whether its FPGA streams at a given time.
// While it does not, no bytes are pending, an injected frame is ignored and
// the sampling rate reads 0.
class SimulatedFpgaBoard : public SimulatedDevice {
public:
    ~SimulatedFpgaBoard() override;

    const SimulatedFpgaBoardModel& model() const { return model_; }

    // ---- The stream (see SimulatedFrameStream).
    // The applied sampling rate (0 while the FPGA does not stream, or when
    // the field selects no rate).
    double samplingRateHz();
    // Bytes of one data frame (see SimulatedFrameStream::dataFrameBytes).
    std::size_t dataFrameBytes() const;
    uint64_t producedBytes() const;
    // Samples produced since the board was made (see
    // SimulatedFrameStream::producedSamples).
    uint64_t producedSamples() const;
    // Generates only the first frames after each change sample by sample
    // and repeats the next `frames` frames from there on (see
    // SimulatedFrameStream::setRepeatedPeriod): long runs at high rates.
    void setRepeatedPeriod(uint32_t frames);
    uint64_t overflowBytes() const;
    // Brings the stream up to the clock's time and marks it: from here on
    // overflowBytesAfterMark counts only dropped bytes of frames produced
    // after now (see SimulatedFrameStream::markOverflow).
    void markOverflowNow();
    uint64_t overflowBytesAfterMark() const;
    // See SimulatedFrameStream::lossAfterRowsMadeBeforeMark.
    bool lossAfterRowsMadeBeforeMark(uint64_t rows) const;
    uint64_t deliveredBytes() const;
    // Brings the stream up to the clock's time and answers the bytes waiting.
    std::size_t pendingBytes();
    // Where the frames are made. By default the board makes them inside the
    // host's reads (and the calls here that bring the stream up to the
    // clock's time), on the host's thread. With `elsewhere`, a read only
    // takes what the FIFO holds, and a thread of the caller's makes the
    // frames with produceNow, as a board's FPGA makes them beside the host:
    // a read short of bytes then waits until produceNow has made them, or
    // until its deadline.
    void setProducedElsewhere(bool elsewhere);
    // Brings the stream up to the clock's time and wakes a read waiting for
    // bytes that are now there.
    void produceNow();
    // Bytes of storage the board's FIFO holds (see
    // SimulatedFrameStream::fifoStorageBytes): none once its host closed it
    // with nothing waiting, until the stream produces again.
    std::size_t fifoStorageBytes() const;

    // ---- Stream faults.
    // Inverts or removes bytes of the stream by stream offset, counted from
    // the stream's last restart (the Opal Kelly module's last design load or
    // return, the USB data board's last FPGA configuration); see
    // SimulatedFrameStream.
    void corruptStreamBytes(uint64_t offset, uint64_t count);
    void dropStreamBytes(uint64_t offset, uint64_t count);
    // Appends a frame of any kind to the stream now.
    void injectFrame(SimulatedFrameKind kind, const std::vector<uint16_t>& payload);

    // ---- Readiness.
    // A board set ready at once boots, settles its resets and loads its
    // FPGA without delay, and says so through reportsReady: the device
    // library then skips the waits that the real hardware needs. Off by
    // default, so that a board keeps the timing of the hardware it imitates;
    // the simulated set the application attaches turns it on.
    void setReadyAtOnce(bool ready);
    // Whether the board reports that it is ready for its resets and
    // commands now: set ready at once and not busy (see readyNow).
    bool reportsReady();

protected:
    SimulatedFpgaBoard(std::string serial, SimulatedBackEnd backEnd,
        const SimulatedFpgaBoardModel& model, std::size_t fifoBytes);

    // FNV-1a of text: the same serial gives the same traces on every run.
    static uint64_t seedOf(const std::string& text);

    // Under the lock: brings the board up to now and answers whether its
    // FPGA streams. By default it always does.
    virtual bool streamLive(Clock::time_point now);
    // Under the lock: whether the board, set ready at once, can take its
    // resets and commands at now. By default it always can.
    virtual bool readyNow(Clock::time_point now);
    // Under the lock: counts a change and wakes every waiting transfer.
    void changed();
    // Under the lock: waits until something changes or until `until` (at
    // least one tick after now).
    void waitForChangeUntil(
        std::unique_lock<std::mutex>& lock, Clock::time_point now, Clock::time_point until);
    // Under the lock: brings the stream up to the clock's time; false (and
    // nothing made) while the FPGA does not stream.
    bool produceUpToNow();
    // Under the lock: moves what the stream holds by now into
    // data[done, target) and answers the new count of bytes in data. When
    // that is short of target, wake is when the rest will be there, at the
    // latest deadline.
    int64_t takeStreamBytes(uint8_t* data, int64_t done, int64_t target, Clock::time_point now,
        Clock::time_point deadline, Clock::time_point& wake);

    const SimulatedFpgaBoardModel model_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t changes_ = 0;
    bool readyAtOnce_ = false;
    bool producedElsewhere_ = false;
    // Bytes a read waits for while the frames are made elsewhere (0: no read
    // waits).
    std::size_t readWaitsFor_ = 0;
    SimulatedFrameStream stream_;
};

} // namespace sim

#endif
