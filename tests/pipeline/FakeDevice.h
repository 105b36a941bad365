#ifndef TAVU_TESTS_PIPELINE_FAKEDEVICE_H
#define TAVU_TESTS_PIPELINE_FAKEDEVICE_H

// A device for tests of the acquisition pipeline. It has channel and board
// models like a connected amplifier and hands out acquisition-data messages
// (type 0x9402) in one of two ways:
// - paced: rows become due at a fixed rate on the device library's clock
//   (deviceClock()), so a test on a ManualClock decides how much device
//   time passes; each message carries at most a given number of rows;
// - fixed: every call hands out the same prepared message, as fast as the
//   caller asks (benchmarks).
// Optionally every n-th message is of another kind (a header, a data-loss
// report) carrying values that must never reach the ring. A test may also
// queue messages of any type, handed out before the next rows, and lose the
// link: getNextMessage then answers that the connection failed, and the rows
// that fall due meanwhile are never handed out, as a board that lost them.
//
// Row r carries on every channel c the value sampleValue(r, c); channels 0
// and 1 together hold r itself, so a reader can tell which row it got and
// check the other channels against it.

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "support/InertDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

class FakeDevice : public InertDevice {
public:
    FakeDevice(uint16_t voltageChannels, uint16_t currentChannels, uint16_t boards = 1,
        std::string id = "FAKE00001")
        : InertDevice(std::move(id))
    {
        voltageChannelsNum = voltageChannels;
        currentChannelsNum = currentChannels;
        totalChannelsNum = static_cast<uint16_t>(voltageChannels + currentChannels);
        totalBoardsNum = boards;
        channelsPerBoard = static_cast<uint16_t>(currentChannels / boards);
        createModels(boards, channelsPerBoard);
        voltageResolution = 0.125;
        currentResolution = 0.5;
    }
    ~FakeDevice() override { destroyChannelData(); }

    static int16_t sampleValue(uint64_t row, uint32_t channel)
    {
        switch (channel) {
        case 0:
            return static_cast<int16_t>(row & 0x7FFF);
        case 1:
            return static_cast<int16_t>((row >> 15) & 0x7FFF);
        default:
            // Signed values too, so that conversions keep their sign.
            return static_cast<int16_t>(
                static_cast<uint16_t>(row * 2654435761u + channel * 40503u));
        }
    }
    static uint64_t rowOf(const int16_t* values)
    {
        return static_cast<uint64_t>(values[0]) | (static_cast<uint64_t>(values[1]) << 15);
    }

    uint32_t channels() const { return totalChannelsNum; }
    double voltageStep() const { return voltageResolution; }
    double currentStep() const { return currentResolution; }

    // Rows become due at rowsPerSecond from now on the device clock; one
    // message carries at most rowsPerMessage of them.
    void startPacing(uint64_t rowsPerSecond, uint32_t rowsPerMessage)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rate_ = rowsPerSecond;
        rowsPerMessage_ = rowsPerMessage;
        start_ = deviceClock().now();
        pacing_ = true;
    }
    // Hands out rows only once a whole message of them is due, as a device
    // that fills its messages before it sends them.
    void setWholeMessagesOnly(bool whole)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wholeMessages_ = whole;
    }
    // Stops producing rows (the rows handed out so far stay counted).
    void stopPacing()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pacing_ = false;
    }
    // Rows due so far at the clock's present time.
    uint64_t rowsDue() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return dueLocked();
    }

    // Every call hands out the same rows rows (numbered from 0), at once.
    void setFixedMessage(uint32_t rows)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fixedRows_ = rows;
        fixed_.resize(static_cast<std::size_t>(rows) * totalChannelsNum);
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < totalChannelsNum; ++c) {
                fixed_[static_cast<std::size_t>(r) * totalChannelsNum + c] = sampleValue(r, c);
            }
        }
    }

    // Whether the device says it carries range marks (it never marks a
    // row): the producer then converts every row with the resolutions the
    // device had when acquisition started, through its own path.
    void setCarriesRangeMarks(bool carries)
    {
        rangeMarksCarried = carries;
        rangeMarks.reset(voltageResolution, currentResolution);
    }

    // Every n-th call hands out a message of another type (0 for none).
    void setOtherMessageEvery(uint32_t n) { otherEvery_ = n; }

    // Handed out, in order, before the next rows.
    void queueMessage(uint16_t type, std::vector<int16_t> words)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.emplace_back(type, std::move(words));
    }
    // While lost, getNextMessage answers ErrorDeviceConnectionFailed; the
    // rows due when the link comes back and before are skipped.
    void loseLink()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        linkLost_ = true;
    }
    void restoreLink()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        linkLost_ = false;
        const uint64_t due = dueLocked();
        if (due > handedOut_.load()) {
            skipped_ += due - handedOut_.load();
            handedOut_ = due;
        }
    }
    // Rows skipped while the link was lost.
    uint64_t rowsSkipped() const { return skipped_.load(); }

    uint64_t rowsHandedOut() const { return handedOut_.load(); }
    uint64_t messagesHandedOut() const { return messages_.load(); }

    // Sets the active clamping modality as the device reports it.
    void setModality(ClampingModality_t modality)
    {
        clampingModalities.assign({VoltageClamp, ZeroCurrentClamp, CurrentClamp});
        selectedClampingModality = modality;
    }

    ErrorCodes_t getNextMessage(RxOutput_t& rx, int16_t* data) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++calls_;
        const uint32_t channels = totalChannelsNum;
        if (linkLost_) {
            return ErrorDeviceConnectionFailed;
        }
        if (!queued_.empty()) {
            const auto& [type, words] = queued_.front();
            rx.msgTypeId = type;
            rx.dataLen = static_cast<uint32_t>(words.size());
            std::copy(words.begin(), words.end(), data);
            queued_.pop_front();
            ++messages_;
            return Success;
        }
        if (otherEvery_ != 0 && calls_ % otherEvery_ == 0) {
            // A header or a data-loss report, with values that are no rows.
            rx.msgTypeId = (calls_ / otherEvery_) % 2 != 0 ? 0x9401 : 0x9405;
            rx.dataLen = channels;
            std::fill(data, data + channels, static_cast<int16_t>(-1));
            ++messages_;
            return Success;
        }
        if (fixedRows_ != 0) {
            std::memcpy(data, fixed_.data(), fixed_.size() * sizeof(int16_t));
            rx.msgTypeId = 0x9402;
            rx.dataLen = static_cast<uint32_t>(fixed_.size());
            handedOut_ += fixedRows_;
            ++messages_;
            return Success;
        }
        if (!pacing_) {
            return ErrorNoDataAvailable;
        }
        const uint64_t due = dueLocked();
        const uint64_t first = handedOut_.load();
        if (due <= first || (wholeMessages_ && due - first < rowsPerMessage_)) {
            return ErrorNoDataAvailable;
        }
        const uint64_t rows = std::min<uint64_t>(due - first, rowsPerMessage_);
        for (uint64_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < channels; ++c) {
                data[r * channels + c] = sampleValue(first + r, c);
            }
        }
        rx.msgTypeId = 0x9402;
        rx.dataLen = static_cast<uint32_t>(rows * channels);
        handedOut_ += rows;
        ++messages_;
        return Success;
    }

private:
    uint64_t dueLocked() const
    {
        if (!pacing_) {
            return handedOut_.load();
        }
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::nanoseconds>(deviceClock().now() - start_)
                  .count();
        return static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed) * rate_ / 1000000000u);
    }

    mutable std::mutex mutex_;
    bool pacing_ = false;
    uint64_t rate_ = 0;
    uint32_t rowsPerMessage_ = 1;
    bool wholeMessages_ = false;
    Clock::time_point start_{};
    uint32_t fixedRows_ = 0;
    std::vector<int16_t> fixed_;
    std::atomic<uint32_t> otherEvery_{0};
    uint64_t calls_ = 0;
    std::atomic<uint64_t> handedOut_{0};
    std::atomic<uint64_t> messages_{0};
    std::deque<std::pair<uint16_t, std::vector<int16_t>>> queued_;
    bool linkLost_ = false;
    std::atomic<uint64_t> skipped_{0};
};

} // namespace tavu_test

#endif
