#ifndef TAVU_BENCH_SIMULATEDROAD_H
#define TAVU_BENCH_SIMULATEDROAD_H

// A simulated FPGA-board amplifier (an Opal Kelly module or the USB data
// board) connected the way the program connects it, for the benchmarks that
// time the whole data road: the board attached ready at once (as the
// program's simulated set is), the device built and connected through
// MessageDispatcher::connectDevice with a firmware folder that holds its
// design file, data-loss and overflow reports switched on and acquisition
// headers off as the main controller does; the caller builds the road on
// it, waits for the transport's first read and then selects the board's top
// sampling rate.
//
// The board paces its frames on the device library's clock; the connection
// installs a FastClock that runs `pace` times faster than real time, so the
// board streams its top rate `pace` times faster than the hardware would.
// Every wait of the device library (the parser's 3 ms batches, the
// transport's idle sleeps, the consumers' refresh interval) runs on the same
// clock, so every part of the road sees the stream as it would at a device
// rate `pace` times higher.
//
// The simulated board's own work, making the frames, runs on a thread of
// its own pinned to a core beside the road's (boardCore), as a board's FPGA
// makes its frames beside the host: the transport's reads only move the
// frames from the board's FIFO into the byte ring, the copy a USB transfer
// makes. Without a core of its own (boardCore -1) the board makes its frames
// inside the transport's reads, on the transport's thread;
// boardSecondsPerStreamSecond measures that work on its own, so that a
// report can say which share of the core the simulation took.
//
// Include this header, or the simulated boards' headers it includes, before
// any Qt header: those headers use a name that Qt defines as a macro (emit).

#include "devicelib/core/Clock.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFpgaBoard.h"
#include "devicelib/platform/simulated/SimulatedFrameStream.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"

#include "FastestRateImage.h"

#include "FastClock.h"
#include "OneCore.h"

#include <QDir>
#include <QTemporaryDir>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavu_bench {

// A board of the road benchmarks.
struct RoadBoard {
    // The simulated serial (SIMOK_Tnnn: an Opal Kelly module of type nnn).
    const char* serial;
    DeviceTypes_t type;
    // Its top sampling rate: rows per second at pace 1.
    double rowsPerSecond;
    // Frames the board builds once and then repeats (0: every frame is
    // generated sample by sample). The values do not change the work of
    // the road: every frame is parsed, converted, filtered and stored alike.
    uint32_t repeatedFrames;
};

// A folder of its own for the process: FW/ with the design files the
// boards load, home/ as HOME (the calibration folders are looked for
// there), recordings/ for the recorders.
class RoadFolders {
public:
    static RoadFolders& instance()
    {
        static RoadFolders folders;
        return folders;
    }
    bool ok() const { return ok_; }
    std::string firmware() const { return (root_.path() + QStringLiteral("/FW/")).toStdString(); }
    QString recordings() const { return root_.path() + QStringLiteral("/recordings/"); }

    // Writes the design file the board of this model loads.
    bool writeDesign(const std::string& fileName)
    {
        return sim::SimulatedBitstream::write(firmware() + fileName, fileName);
    }

private:
    RoadFolders()
        : root_(QDir::tempPath() + QStringLiteral("/tavu-road-bench-XXXXXX"))
    {
        ok_ = root_.isValid() && QDir().mkpath(root_.path() + QStringLiteral("/FW"))
            && QDir().mkpath(root_.path() + QStringLiteral("/home")) && QDir().mkpath(recordings());
        if (ok_) {
            qputenv("HOME", (root_.path() + QStringLiteral("/home")).toLocal8Bit());
        }
    }
    QTemporaryDir root_;
    bool ok_ = false;
};

// Processor seconds the simulated board of this model takes for one second
// of its stream at its top rate: the frames made (or repeated) and drained
// in 1 MiB reads as the transport reads them, on this thread. At pace p the
// board takes p times this share of the core. 0 when the model has no
// simulation.
inline double boardSecondsPerStreamSecond(DeviceTypes_t type, uint32_t repeatedFrames)
{
    sim::SimulatedFpgaBoardModel model;
    if (!sim::SimulatedBoardModelCatalogue::find(type, model)) {
        return 0.0;
    }
    sim::SimulatedFrameStream stream(model, 11);
    stream.setRepeatedPeriod(repeatedFrames);
    const Clock::time_point start{};
    stream.restart(start);
    stream.applyImage(fastestRateImage(model), start);
    std::vector<uint8_t> read(1u << 20);
    Clock::time_point t = start;
    const auto run = [&](double streamSeconds) {
        const Clock::time_point end = t
            + std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(streamSeconds));
        constexpr auto step = std::chrono::milliseconds(2);
        while (t < end) {
            t += step;
            stream.produceUntil(t);
            while (stream.take(read.data(), read.size()) == read.size()) { }
        }
    };
    // The frames built once and the FIFO's pages touched before timing, as
    // a board that has streamed for a while has them.
    run(0.2);
    const double before = threadCpuSeconds();
    constexpr double timed = 0.5;
    run(timed);
    return (threadCpuSeconds() - before) / timed;
}

// The simulated board's FPGA: a thread pinned to a core of its own that
// brings the board's stream up to the clock's time every Period of real
// time, while the board's reads only take what its FIFO holds (see
// SimulatedFpgaBoard::setProducedElsewhere). The board must outlive it.
class BoardFpgaThread {
public:
    // About five passes in the time a 1 MiB read of the wide board takes at
    // 3x (1.1 ms).
    static constexpr std::chrono::microseconds Period{200};
    static constexpr const char* ThreadName = "sim-board-fpga";

    BoardFpgaThread(sim::SimulatedFpgaBoard& board, int core)
        : board_(board)
    {
        board_.setProducedElsewhere(true);
        thread_ = std::thread([this, core] {
            ::prctl(PR_SET_NAME, ThreadName, 0, 0, 0);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
            clockid_t clock{};
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
                clock_.store(clock);
                hasClock_ = true;
            }
            started_ = true;
            while (!stop_.load()) {
                board_.produceNow();
                std::this_thread::sleep_for(Period);
            }
        });
        while (!started_.load()) {
            std::this_thread::yield();
        }
    }
    ~BoardFpgaThread()
    {
        stop_ = true;
        thread_.join();
        board_.setProducedElsewhere(false);
    }
    BoardFpgaThread(const BoardFpgaThread&) = delete;
    BoardFpgaThread& operator=(const BoardFpgaThread&) = delete;

    // Whether the thread runs on the core it was given.
    bool pinned() const { return pinned_.load(); }
    // Processor seconds the thread has taken so far.
    double cpuSeconds() const
    {
        timespec t{};
        if (!hasClock_.load() || clock_gettime(clock_.load(), &t) != 0) {
            return 0.0;
        }
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }

private:
    sim::SimulatedFpgaBoard& board_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> pinned_{false};
    std::atomic<bool> hasClock_{false};
    std::atomic<clockid_t> clock_{};
};

// The connected board (see the top of this file). Check ok() before use;
// error() says what failed. The destructor disconnects and deletes the
// device, detaches the board and restores the real clock.
class ConnectedBoard {
public:
    // The name of the device library's threads of the connection (the
    // transport's communication thread, with the simulated board working
    // inside its reads, the parser and the procedure worker).
    static constexpr const char* DeviceThreadName = "tavu-device";
    // The longest wait of settleAtRate for the road to drain the board's
    // FIFO.
    static constexpr double DrainSeconds = 2.0;

    // The board the program's simulated set would attach for the serial,
    // or the given one (a board with a FIFO of another size, say); its
    // frames made on boardCore, or inside the transport's reads (-1).
    ConnectedBoard(const RoadBoard& board, double pace,
        std::shared_ptr<sim::SimulatedFpgaBoard> prebuilt = nullptr, int boardCore = -1)
    {
        setDeviceClock(std::make_shared<FastClock>(pace));
        auto& registry = sim::SimulatedDeviceRegistry::global();
        registry.clear();
        RoadFolders& folders = RoadFolders::instance();
        if (!folders.ok()) {
            error_ = "no temporary folder";
            return;
        }
        if (prebuilt != nullptr) {
            prebuilt->setReadyAtOnce(true);
            if (!registry.attach(prebuilt)) {
                error_ = "the simulated board did not attach";
                return;
            }
        } else if (!registry.attachSerials({board.serial}, true).empty()) {
            error_ = "the simulated board did not attach";
            return;
        }
        board_ = registry.findAs<sim::SimulatedFpgaBoard>(board.serial);
        if (board_ == nullptr) {
            error_ = "no simulated FPGA board of that serial";
            return;
        }
        const std::string& design = board_->model().bitstreamFileName;
        if (!design.empty() && !folders.writeDesign(design)) {
            error_ = "no design file for the simulated board";
            return;
        }
        // A USB data board whose FPGA loaded from its flash at power-up:
        // the connection does not load an image.
        if (auto usb = std::dynamic_pointer_cast<sim::SimulatedUsbDataBoard>(board_)) {
            usb->setFpgaConfigured(true);
        }
        if (board.repeatedFrames > 0) {
            board_->setRepeatedPeriod(board.repeatedFrames);
        }
        if (boardCore >= 0) {
            fpga_ = std::make_unique<BoardFpgaThread>(*board_, boardCore);
            if (!fpga_->pinned()) {
                error_ = "the simulated board's thread cannot run on core "
                    + std::to_string(boardCore);
                return;
            }
        }
        MessageDispatcher* device = nullptr;
        ErrorCodes_t connected = Success;
        {
            // The device's threads take this name (cpuSecondsByThreadName).
            const ThreadNameScope name(DeviceThreadName);
            connected = MessageDispatcher::connectDevice(board.serial, device, folders.firmware());
        }
        if (connected != Success || device == nullptr) {
            error_ = "the device did not connect";
            return;
        }
        device_.reset(device);
        // As the main controller does for every connection.
        device_->setRxMessageTypeEnabled(MsgTypeIdAcquisitionHeader, false);
        device_->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
        device_->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow, true);
    }

    // Waits until the transport has read the board. It starts reading a
    // while after its threads start (an Opal Kelly module some seconds of
    // device time after the connection began, the USB data board at once):
    // the program builds the connection's producer and views meanwhile, as
    // soon as the connection returns, at the board's default rate; a faster
    // rate selected before then would only fill the board's FIFO. False
    // (error() says so) when it never does.
    bool waitForFirstRead()
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (board_->deliveredBytes() == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (board_->deliveredBytes() == 0) {
            error_ = "the transport never read the board";
            return false;
        }
        return true;
    }

    ~ConnectedBoard()
    {
        if (device_ != nullptr) {
            device_->disconnect();
            device_.reset();
        }
        fpga_.reset();
        board_.reset();
        sim::SimulatedDeviceRegistry::global().clear();
        setDeviceClock(nullptr);
    }

    ConnectedBoard(const ConnectedBoard&) = delete;
    ConnectedBoard& operator=(const ConnectedBoard&) = delete;

    bool ok() const { return device_ != nullptr; }
    const std::string& error() const { return error_; }
    MessageDispatcher* device() const { return device_.get(); }
    sim::SimulatedFpgaBoard& board() const { return *board_; }
    // Processor seconds the board's own thread has taken (0 when the board
    // makes its frames inside the transport's reads).
    double boardThreadCpuSeconds() const { return fpga_ ? fpga_->cpuSeconds() : 0.0; }

    // Selects the board's top rate (applied at once); answers the rate in
    // Hz, 0 when the device has no such rate.
    double selectTopRate()
    {
        std::vector<Measurement_t> rates;
        if (device_->getSamplingRates(rates) != Success || rates.empty()) {
            return 0.0;
        }
        std::size_t top = 0;
        for (std::size_t i = 1; i < rates.size(); ++i) {
            if (rates[top] < rates[i]) {
                top = i;
            }
        }
        Measurement_t rate = rates[top];
        rate.convertValue(1.0);
        if (device_->setSamplingRate(static_cast<uint16_t>(top), true) != Success) {
            return 0.0;
        }
        return rate.value;
    }

    // Waits until the board streams at rateHz (the transport sends the
    // change a moment after it was asked for) and has made the frames that
    // the simulation makes only after a change of settings: with a repeated
    // period of n frames (SimulatedFrameStream::setRepeatedPeriod) the
    // first n frames at the new rate sample by sample, then the n frames it
    // repeats from there on, built at once, 31 MB for the wide board. That
    // one-off work of the simulation (hardware has none) ran inside the
    // transport's reads right after the measured road's start and held the
    // transport up for tens of ms; it now runs before the road's start.
    // While the simulation works, under the board's lock, the transport
    // cannot read: the board's FIFO fills up and is full when the work ends.
    // The wait goes on until the road has drained the FIFO to an eighth of
    // its size, so that the run starts on a board streaming as hardware
    // does to a host that keeps up, not on a FIFO that the simulation's work
    // left full, where any hiccup of the first ms would drop rows; a road
    // that does not get there within DrainSeconds starts as it is. False
    // when the board did not stream at the rate and make those frames
    // within 30 s.
    bool settleAtRate(double rateHz, uint32_t repeatedFrames)
    {
        using Steady = std::chrono::steady_clock;
        const auto giveUp = Steady::now() + std::chrono::seconds(30);
        const uint64_t frameSamples = board_->model().samplesPerFrame;
        const uint64_t needed = (static_cast<uint64_t>(repeatedFrames) + 1) * frameSamples;
        bool atRate = false;
        uint64_t from = 0;
        std::optional<Steady::time_point> madeAt;
        while (Steady::now() < giveUp) {
            const std::size_t pending = board_->pendingBytes();
            if (!atRate && std::abs(board_->samplingRateHz() - rateHz) <= 1e-6 * rateHz) {
                atRate = true;
                from = board_->producedSamples();
            }
            if (atRate && !madeAt && board_->producedSamples() - from >= needed) {
                madeAt = Steady::now();
            }
            if (madeAt
                && (pending <= board_->fifoStorageBytes() / 8
                    || Steady::now() - *madeAt >= std::chrono::duration<double>(DrainSeconds))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        error_ = "the board did not settle at the rate";
        return false;
    }

private:
    std::string error_;
    std::shared_ptr<sim::SimulatedFpgaBoard> board_;
    std::unique_ptr<BoardFpgaThread> fpga_;
    std::unique_ptr<MessageDispatcher> device_;
};

// Switches on the device's own data filter at full rate (a low-pass of the
// given cutoff, every row output): the first-order filter that
// getNextMessage runs on every sample, as it does for any downsampling
// ratio, but without dropping rows. The program sets it only through
// downsampling; the filter's switch is a member of the device class, which
// this accessor reaches through the class's protected interface.
class DataFilterSwitch : public MessageDispatcher {
public:
    static void switchOn(MessageDispatcher& device, const Measurement_t& cutoff)
    {
        {
            std::lock_guard<std::mutex> lock(device.*(&DataFilterSwitch::ljMutex));
            DataFilter& filter = device.*(&DataFilterSwitch::dataFilter);
            filter.setCutoffFrequency(cutoff);
            filter.setLowPassFlag(true);
            filter.setActiveFlag(true);
        }
        (device.*(&DataFilterSwitch::computeFilterCoefficients))();
    }

private:
    DataFilterSwitch() = delete;
};

} // namespace tavu_bench

#endif
