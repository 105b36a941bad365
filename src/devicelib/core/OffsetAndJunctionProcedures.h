#ifndef TAVU_DEVICELIB_CORE_OFFSETANDJUNCTIONPROCEDURES_H
#define TAVU_DEVICELIB_CORE_OFFSETANDJUNCTIONPROCEDURES_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/ProcedureStatus.h"
#include "devicelib/core/RangeMarks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// What the procedures need of the device they run on: the values a cycle
// reads, the two setters that apply its results, and the handshake with the
// device's sending loop. Called once per channel or once per cycle, never
// per received row.
class ProcedureDeviceLink {
public:
    // Read with the procedures' lock (the device's ljMutex) held.

    // The channels the procedures may address (the current channels).
    virtual std::size_t procedureChannelsNum() const = 0;
    // The current resolution in force.
    virtual double procedureCurrentResolution() const = 0;
    // The value of one current step, with the current range's prefix and
    // unit.
    virtual Measurement_t procedureCurrentStep() const = 0;
    // The value of one liquid-junction voltage step, with the
    // liquid-junction range's prefix and unit (V when it has none).
    virtual Measurement_t procedureVoltageStep() const = 0;
    // A channel's voltage-clamp current offset of the selected current
    // range, in force and as loaded from the calibration files (the neutral
    // 0 A where there is none).
    virtual Measurement_t presentVcCurrentOffset(std::size_t channel) const = 0;
    virtual Measurement_t loadedVcCurrentOffset(std::size_t channel) const = 0;
    // The per-channel liquid-junction voltages in force.
    virtual const std::vector<Measurement_t>& liquidJunctionVoltages() const = 0;

    // Called without the procedures' lock.

    // The device's setters (setCalibVcCurrentOffset,
    // setLiquidJunctionVoltage).
    virtual ErrorCodes_t applyVcCurrentOffsets(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool apply)
        = 0;
    virtual ErrorCodes_t applyLiquidJunctionVoltages(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> voltages, bool apply)
        = 0;
    // Before a setter queues a cycle's results: asks the sending loop to
    // report when its queue is empty.
    virtual void requestQueueDrain() = 0;
    // After the setter: with queued true, waits until the sending loop has
    // reported the empty queue or the device stops; with queued false (the
    // setter queued nothing), withdraws the request without waiting.
    virtual void finishQueueDrain(bool queued) = 0;

protected:
    ~ProcedureDeviceLink() = default;
};

// The offset-recalibration and liquid-junction procedures of a device: the
// per-channel state of both, the current sums the received-data path feeds
// them, and the thread that runs them.
//
// Each cycle of the thread advances every channel's procedures on the mean
// currents gathered since the last one (ProcedureStateMachines), sends the
// results through the device's setters, waits for the device's sending loop
// to have sent them, lets the amplifier settle (250 ms) and gathers fresh
// samples (100 ms). Every wait goes through the device clock and ends as soon
// as the device's stop flag is set.
//
// Locks: the state below is guarded by the device's ljMutex, which the part
// is given and does not own (the device's data filter is guarded by it too).
// ljMutex is taken with the device's command lock held, never the other way
// round; the range marks' lock may be taken under it. The thread waits on
// the device's outgoing-queue lock only without ljMutex. The active flags
// and the flag keepsCurrentSums answers are written only under ljMutex,
// together with the states they summarise; the received-data path may read
// them without.
class OffsetAndJunctionProcedures {
public:
    OffsetAndJunctionProcedures(
        ProcedureDeviceLink& device, std::mutex& ljMutex, std::atomic<bool>& stopFlag);
    OffsetAndJunctionProcedures(const OffsetAndJunctionProcedures&) = delete;
    OffsetAndJunctionProcedures& operator=(const OffsetAndJunctionProcedures&) = delete;

    // ---- the thread ---------------------------------------------------------

    // Starts the thread; false, starting nothing, when one already runs or
    // it could not be created.
    bool startThread();
    // Wakes the thread from its pauses: takes ljMutex once, so that a stop
    // flag set before is seen, then notifies.
    void wakeThread();
    // Notifies the thread without taking ljMutex.
    void notifyThread();
    // Joins the thread if it runs; the caller has set the stop flag and
    // woken it.
    void joinThread();
    bool threadRunning() const { return thread_.joinable(); }

    // ---- channel data -------------------------------------------------------

    // Every channel idle with status ProcedureNotStarted, the liquid-junction
    // working values at their starting values, the sums empty in codes of
    // currentResolution. Takes no lock.
    void createChannels(std::size_t channelsNum, double currentResolution);

    // ---- requests -----------------------------------------------------------

    // Takes ljMutex. Answers ErrorValueOutOfRange for an empty channel list,
    // an index beyond the channels or fewer flags than channels, and
    // ErrorLiquidJunctionAndRecalibration while the other procedure is
    // active, changing nothing; otherwise calls perChannel(ch, on) for every
    // listed channel, starts the channels switched on that are idle, asks the
    // running ones switched off to stop, and updates the procedure's active
    // flag and keepsCurrentSums before the lock is released.
    ErrorCodes_t requestOffsetRecalibration(const std::vector<uint16_t>& channelIndexes,
        const std::vector<bool>& onValues,
        const std::function<void(uint16_t, bool)>& perChannel = nullptr);
    ErrorCodes_t requestLiquidJunction(const std::vector<uint16_t>& channelIndexes,
        const std::vector<bool>& onValues,
        const std::function<void(uint16_t, bool)>& perChannel = nullptr);
    // The liquid-junction request of a device whose procedure ends only
    // through its end step: checks and calls perChannel as
    // requestLiquidJunction does, starts the channels switched on that are
    // idle, and gives every channel switched off the end step whatever its
    // state (an idle one too), so that the thread ends it there. Updates the
    // flags before the lock is released, then notifies the thread. started:
    // set when an idle channel was asked to start.
    ErrorCodes_t switchLiquidJunction(const std::vector<uint16_t>& channelIndexes,
        const std::vector<bool>& onValues, const std::function<void(uint16_t, bool)>& perChannel,
        bool& started);
    // Under ljMutex: recomputes the liquid-junction active flag from the
    // states, and keepsCurrentSums from both active flags.
    void refreshLiquidJunctionActive();

    // Answer ErrorValueOutOfRange, changing nothing, for an empty channel
    // list or an index beyond the channels; otherwise mark the listed
    // channels ProcedureReset and answer what the setter answers. The first
    // sends the offsets loaded from the calibration files, the second 0 V.
    ErrorCodes_t resetOffsetRecalibration(std::vector<uint16_t> channelIndexes, bool apply);
    ErrorCodes_t resetLiquidJunctionVoltage(std::vector<uint16_t> channelIndexes, bool apply);

    // ---- results ------------------------------------------------------------

    // Take ljMutex. One entry per requested channel, in the order of the
    // request: results not made yet (no channel data) answer
    // ErrorFeatureNotImplemented, an empty request or an index at or beyond
    // channelsNum or the results ErrorValueOutOfRange, the output untouched.
    // The voltages are the device's liquid-junction voltages, which a cycle
    // writes under ljMutex.
    ErrorCodes_t copyOffsetRecalibStatuses(const std::vector<uint16_t>& channelIndexes,
        std::size_t channelsNum, std::vector<ProcedureStatus_t>& statuses) const;
    ErrorCodes_t copyLiquidJunctionStatuses(const std::vector<uint16_t>& channelIndexes,
        std::size_t channelsNum, std::vector<ProcedureStatus_t>& statuses) const;
    ErrorCodes_t copyLiquidJunctionVoltages(const std::vector<uint16_t>& channelIndexes,
        std::size_t channelsNum, std::vector<Measurement_t>& voltages) const;

    // ---- the current sums (under ljMutex) -----------------------------------

    // Whether the received-data path must keep the sums; read without the
    // lock.
    bool keepsCurrentSums() const { return computeCurrentOffsetFlag_; }
    // Per channel the sum of the received current samples, in current steps,
    // and the number of sample frames in the sums. The data path adds to
    // them in place, row by row.
    std::vector<int64_t>& currentSums() { return liquidJunctionCurrentSums_; }
    const std::vector<int64_t>& currentSums() const { return liquidJunctionCurrentSums_; }
    int64_t& sampleFrames() { return liquidJunctionCurrentEstimatesNum_; }
    int64_t sampleFrames() const { return liquidJunctionCurrentEstimatesNum_; }
    void addSampleFrames(int64_t frames) { liquidJunctionCurrentEstimatesNum_ += frames; }
    // Restarts the sums at a change of range at a row: the sums hold codes,
    // and codes of two ranges cannot be added. What the liquid-junction
    // machines keep in current steps (the last mean, the current changes,
    // the slope) is re-expressed in the new range's steps.
    void restartSums(const RangeResolutions_t& from, const RangeResolutions_t& to);
    // Empties the sums, whose rows are from now on in codes of this current
    // resolution.
    void resetSums(double currentResolution);
    // Whether the sums hold rows of the current range in force, so that a
    // cycle may read them with its step.
    bool sumsInRange() const;

    // ---- state (under ljMutex) ----------------------------------------------

    bool anyOffsetRecalibrationActive() const { return anyOffsetRecalibrationActive_; }
    bool anyLiquidJunctionActive() const { return anyLiquidJunctionActive_; }
    // Sets the flag the received-data path reads (outside the requests, for
    // a data path driven on its own).
    void setKeepsCurrentSums(bool keep) { computeCurrentOffsetFlag_ = keep; }
    std::vector<ProcedureStatus_t>& offsetRecalibStatuses() { return offsetRecalibStatuses_; }
    const std::vector<ProcedureStatus_t>& offsetRecalibStatuses() const
    {
        return offsetRecalibStatuses_;
    }
    std::vector<int32_t>& offsetRecalibStates() { return offsetRecalibStates_; }
    const std::vector<int32_t>& offsetRecalibStates() const { return offsetRecalibStates_; }
    std::vector<ProcedureStatus_t>& liquidJunctionStatuses() { return liquidJunctionStatuses_; }
    const std::vector<ProcedureStatus_t>& liquidJunctionStatuses() const
    {
        return liquidJunctionStatuses_;
    }
    std::vector<int32_t>& liquidJunctionStates() { return liquidJunctionStates_; }
    const std::vector<int32_t>& liquidJunctionStates() const { return liquidJunctionStates_; }
    // The liquid-junction working values, one entry per channel.
    const std::vector<double>& liquidJunctionCurrentEstimates() const
    {
        return liquidJunctionCurrentEstimates_;
    }
    const std::vector<Measurement_t>& liquidJunctionVoltagesBackup() const
    {
        return liquidJunctionVoltagesBackup_;
    }
    const std::vector<double>& liquidJunctionDeltaVoltages() const
    {
        return liquidJunctionDeltaVoltages_;
    }
    const std::vector<double>& liquidJunctionDeltaCurrents() const
    {
        return liquidJunctionDeltaCurrents_;
    }
    const std::vector<double>& liquidJunctionSmallestCurrentChange() const
    {
        return liquidJunctionSmallestCurrentChange_;
    }
    const std::vector<uint16_t>& liquidJunctionIterationsCount() const
    {
        return liquidJunctionIterationsCount_;
    }
    const std::vector<uint16_t>& liquidJunctionOpenCircuitCount() const
    {
        return liquidJunctionOpenCircuitCount_;
    }

private:
    // Body of the thread.
    void run();
    // One cycle of each procedure over every channel.
    void runOffsetRecalibrationCycle();
    void runLiquidJunctionCycle();
    // Waits for d of device-clock time; false when the stop flag ended the
    // wait.
    bool pause(std::chrono::milliseconds d);
    // The channels whose procedure data exist (at most the device's).
    std::size_t offsetRecalibChannelsNum() const;
    std::size_t liquidJunctionChannelsNum() const;

    ProcedureDeviceLink& device_;
    // The device's lock that guards everything below (see the class
    // comment for its order).
    std::mutex& ljMutex_;
    // The device's stop flag: the thread ends when it is set.
    std::atomic<bool>& stopFlag_;

    // Summaries of the states, written only under ljMutex together with
    // them; the received-data path may read them without.
    std::atomic<bool> anyOffsetRecalibrationActive_{false};
    std::atomic<bool> anyLiquidJunctionActive_{false};
    // Set while the received-data path must keep the current sums.
    std::atomic<bool> computeCurrentOffsetFlag_{false};
    std::vector<ProcedureStatus_t> offsetRecalibStatuses_;
    std::vector<int32_t> offsetRecalibStates_;
    std::vector<ProcedureStatus_t> liquidJunctionStatuses_;
    std::vector<int32_t> liquidJunctionStates_;
    std::vector<int64_t> liquidJunctionCurrentSums_;
    // Per channel the mean current, in steps.
    std::vector<double> liquidJunctionCurrentEstimates_;
    int64_t liquidJunctionCurrentEstimatesNum_ = 0;
    // The current resolution of the codes in the sums. A range command
    // changes the resolution in force before the board's rows reach the
    // change; until they do, the sums hold rows of the old range.
    double procedureSumsCurrentResolution_ = 0.0;
    // The slope (voltage per current step) last measured on any channel;
    // 0 until one is measured.
    double liquidJunctionSlope_ = 0.0;
    std::vector<Measurement_t> liquidJunctionVoltagesBackup_;
    std::vector<double> liquidJunctionDeltaVoltages_;
    std::vector<double> liquidJunctionDeltaCurrents_;
    std::vector<double> liquidJunctionSmallestCurrentChange_;
    std::vector<uint16_t> liquidJunctionIterationsCount_;
    std::vector<uint16_t> liquidJunctionConvergedCount_;
    std::vector<uint16_t> liquidJunctionPositiveSaturationCount_;
    std::vector<uint16_t> liquidJunctionNegativeSaturationCount_;
    std::vector<uint16_t> liquidJunctionOpenCircuitCount_;

    // Runs run(); woken from its pauses (with ljMutex) when it must stop.
    std::thread thread_;
    std::condition_variable wake_;
};

#endif
