#ifndef TAVU_BENCH_PACEDDEVICE_H
#define TAVU_BENCH_PACEDDEVICE_H

// A 384 + 384 channel device paced on the real clock, for the benchmarks
// that run the pipeline at a multiple of a device's rate.

#include "pipeline/FakeDevice.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tavu_bench {

constexpr uint16_t PacedVoltageChannels = 384;
constexpr uint16_t PacedCurrentChannels = 384;
constexpr uint32_t PacedChannels = PacedVoltageChannels + PacedCurrentChannels;
// The most whole rows one 1,048,576-value message holds.
constexpr uint32_t PacedRowsPerMessage = 1365;
// Rows the 384 + 384 channel board and its device hold before they lose
// any, one frame of 1,542 bytes per row: the board's FIFO (32 MiB, 21,760
// rows), the transport's byte ring (16 MiB, 10,880 rows) and the device's
// message queue (65,536 frames).
constexpr uint64_t PacedDeviceSlackRows = 21760 + 10880 + 65536;

using Clock = std::chrono::steady_clock;

// Rows due at rowsPerSecond since start, handed out as they fall due; rows
// more than slackRows overdue are dropped and counted, as a board's buffers
// that ran over. An empty call waits a little for the next rows, as the
// devices wait on their queue.
class PacedDevice : public tavu_test::FakeDevice {
public:
    explicit PacedDevice(uint64_t slackRows = PacedDeviceSlackRows)
        : FakeDevice(PacedVoltageChannels, PacedCurrentChannels)
        , message(static_cast<std::size_t>(PacedRowsPerMessage) * PacedChannels)
        , slack(slackRows)
    {
        for (std::size_t i = 0; i < message.size(); ++i) {
            message[i] = static_cast<int16_t>(i * 7 % 4000 - 2000);
        }
    }

    void pace(double rowsPerSecond)
    {
        std::lock_guard<std::mutex> lock(mutex);
        rate = rowsPerSecond;
        start = Clock::now();
        handedOut = 0;
        dropped = 0;
    }
    uint64_t droppedRows() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return dropped;
    }
    uint64_t slackRows() const { return slack; }

    ErrorCodes_t getNextMessage(RxOutput_t& rx, int16_t* data) override
    {
        uint64_t due = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            due = dueLocked();
            if (due > handedOut + slack) {
                const uint64_t over = due - handedOut - slack;
                dropped += over;
                handedOut += over;
            }
        }
        if (due <= handedOut) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            return ErrorNoDataAvailable;
        }
        const uint32_t rows
            = static_cast<uint32_t>(std::min<uint64_t>(due - handedOut, PacedRowsPerMessage));
        std::memcpy(data, message.data(), static_cast<std::size_t>(rows) * PacedChannels * 2);
        rx.msgTypeId = 0x9402;
        rx.dataLen = rows * PacedChannels;
        std::lock_guard<std::mutex> lock(mutex);
        handedOut += rows;
        return Success;
    }

private:
    uint64_t dueLocked() const
    {
        return static_cast<uint64_t>(
            std::chrono::duration<double>(Clock::now() - start).count() * rate);
    }

    mutable std::mutex mutex;
    std::vector<int16_t> message;
    const uint64_t slack;
    double rate = 0.0;
    Clock::time_point start;
    uint64_t handedOut = 0;
    uint64_t dropped = 0;
};

} // namespace tavu_bench

#endif
