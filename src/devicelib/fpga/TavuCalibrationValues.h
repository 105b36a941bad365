#ifndef TAVU_DEVICELIB_FPGA_TAVUCALIBRATIONVALUES_H
#define TAVU_DEVICELIB_FPGA_TAVUCALIBRATIONVALUES_H

#include "devicelib/core/CalibrationStore.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/fpga/CalibrationManager.h"
#include "devicelib/fpga/TavuCoders.h"
#include "devicelib/fpga/TavuCommandLink.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The nine calibrated quantities of an FPGA-board device, in slot order.
enum TavuCalibQuantity_t {
    CalibVcCurrentGain,
    CalibVcCurrentOffset,
    CalibCcVoltageGain,
    CalibCcVoltageOffset,
    CalibVcVoltageGain,
    CalibVcVoltageOffset,
    CalibCcCurrentGain,
    CalibCcCurrentOffset,
    CalibShConductance
};

// The calibration values of an FPGA-board device: the gains and offsets of
// every signal path (and the shunt conductance), kept per range and channel
// in the tables of the device's calibration store and encoded for the
// selected range of their signal through the calibration coders of the
// device's coder record.
//
// Owns the ranges of the calibration coders, which the model gives (a
// gain's one range, an offset's per range of its signal), and the set and
// update bodies; answers what the store holds of the tables and the files
// read. Writes the image through the device's command link; works on the
// device's store, ranges and counts it is bound to when it is built.
//
// Called under the device's commandMutex; owns no lock. The tables are
// written under the device's ljMutex, which the part is given, since the
// procedure worker reads them under it: commandMutex, then ljMutex.
class TavuCalibrationValues {
public:
    using CalibTable = std::vector<std::vector<Measurement_t>>;

    // The ranges of the calibration coders, as the model gives them.
    struct Ranges_t {
        RangedMeasurement_t calibCcCurrentGainRange;
        std::vector<RangedMeasurement_t> calibCcCurrentOffsetRanges;
        RangedMeasurement_t calibVcVoltageGainRange;
        std::vector<RangedMeasurement_t> calibVcVoltageOffsetRanges;
        RangedMeasurement_t calibVcCurrentGainRange;
        std::vector<RangedMeasurement_t> calibVcCurrentOffsetRanges;
        RangedMeasurement_t calibCcVoltageGainRange;
        std::vector<RangedMeasurement_t> calibCcVoltageOffsetRanges;
        // Per voltage-clamp current range, the range of the shunt
        // calibration.
        std::vector<RangedMeasurement_t> calibShConductanceRanges;
    };

    // What an operation works on: the device's tables, the selected range
    // of each signal and the channel count.
    struct Selection_t {
        CalibrationParams_t& tables;
        uint32_t vcCurrentRangeIdx = 0;
        uint32_t vcVoltageRangeIdx = 0;
        uint32_t ccCurrentRangeIdx = 0;
        uint32_t ccVoltageRangeIdx = 0;
        std::size_t channelsNum = 0;
    };

    // The option counts of the four signals and the liquid-junction ranges,
    // which bound what the files may hold.
    struct SignalRanges_t {
        uint32_t vcCurrentRangesNum = 0;
        uint32_t vcVoltageRangesNum = 0;
        uint32_t ccCurrentRangesNum = 0;
        uint32_t ccVoltageRangesNum = 0;
        const std::vector<RangedMeasurement_t>* liquidJunctionRanges = nullptr;
    };

    // Where the device keeps what the operations work on: its calibration
    // store, its signal ranges (whose selections pick the rows, and whose
    // counts and liquid-junction ranges bound what the files may hold), its
    // serial, and its channel and board counts.
    struct Bindings_t {
        CalibrationStore& store;
        const OptionList<RangedMeasurement_t>& vcCurrentRanges;
        const OptionList<RangedMeasurement_t>& vcVoltageRanges;
        const OptionList<RangedMeasurement_t>& ccCurrentRanges;
        const OptionList<RangedMeasurement_t>& ccVoltageRanges;
        const OptionList<RangedMeasurement_t>& liquidJunctionRanges;
        const std::string& serial;
        const uint16_t& channelsNum;
        const uint16_t& boardsNum;
    };

    TavuCalibrationValues(TavuCommandLink& device, const TavuCoderRecord_t& coders,
        std::mutex& ljMutex, const Bindings_t& bindings);
    TavuCalibrationValues(const TavuCalibrationValues&) = delete;
    TavuCalibrationValues& operator=(const TavuCalibrationValues&) = delete;

    // For the models: the ranges they fill.
    Ranges_t& ranges() { return ranges_; }
    const Ranges_t& ranges() const { return ranges_; }

    // Stores the values of the selected range, in the prefix of the
    // quantity's calibration range, and then encodes them (update), whose
    // answer it does not pass on. ErrorFeatureNotImplemented without the
    // quantity's coders; ErrorValueOutOfRange, storing nothing, for an
    // index the table, range or coders do not cover or a value that is not
    // a finite number in that prefix.
    ErrorCodes_t set(TavuCalibQuantity_t quantity, const Selection_t& selection,
        const std::vector<uint16_t>& channelIndexes, std::vector<Measurement_t> values, bool apply);
    // Encodes the stored values of the selected range, queued when applied;
    // the same refusals.
    ErrorCodes_t update(TavuCalibQuantity_t quantity, const Selection_t& selection,
        const std::vector<uint16_t>& channelIndexes, bool apply);
    // Encodes a shunt conductance of 0 for the listed channels in the
    // selected voltage-clamp current range; the caller queues it.
    // ErrorFeatureNotImplemented without the shunt coders;
    // ErrorValueOutOfRange, encoding nothing, for an empty list, or a range
    // or channel that the coders or the channel count do not cover; else
    // Success.
    ErrorCodes_t resetShConductance(
        const Selection_t& selection, const std::vector<uint16_t>& channelIndexes);
    // The device's present selection: its store's tables, the selected
    // range of each signal and its channel count.
    Selection_t selection() const;
    // set and update on the present selection.
    ErrorCodes_t set(TavuCalibQuantity_t quantity, const std::vector<uint16_t>& channelIndexes,
        std::vector<Measurement_t> values, bool apply)
    {
        return set(quantity, selection(), channelIndexes, std::move(values), apply);
    }
    ErrorCodes_t update(
        TavuCalibQuantity_t quantity, const std::vector<uint16_t>& channelIndexes, bool apply)
    {
        return update(quantity, selection(), channelIndexes, apply);
    }
    // resetShConductance on the present selection, the channels' zeros
    // queued when applied; once they are encoded, answers the link status
    // whether it queued or not.
    ErrorCodes_t resetShConductance(const std::vector<uint16_t>& channelIndexes, bool apply);

    // Copies the store's tables that are not empty (the access-resistance
    // and shunt tables never) and answers the code of the last calibration
    // load. Takes ljMutex, since the procedure worker's offsets may be
    // written meanwhile.
    ErrorCodes_t copyParams(CalibrationParams_t& calibParams) const;
    // Takes the tables of calibParams that the store has empty (never the
    // access-resistance and shunt tables); encodes nothing. Answers
    // ErrorValueOutOfRange, taking nothing, when a table it would take holds
    // a value that is not a finite number; else Success. Under ljMutex.
    ErrorCodes_t takeEmptyTables(CalibrationParams_t& calibParams);
    // What the last load read: the files' names and flags, their folder and
    // the mapping file's path. Success.
    ErrorCodes_t fileNames(std::vector<std::string>& fileNames) const;
    ErrorCodes_t filesFlags(std::vector<std::vector<bool>>& filesFlags) const;
    ErrorCodes_t folder(std::string& folder) const;
    ErrorCodes_t mappingFilePath(std::string& path) const;
    // What the calibration files may hold for this model: per table and
    // range, the span of the coder that encodes the values (in base units).
    CalibrationLimits_t limits(const SignalRanges_t& signals) const;
    // Reads the calibration files of the device with this serial, for its
    // channels and boards and within limits(signals), into the store: the
    // tables, the loading's code and the files read.
    void load(CalibrationStore& store, const std::string& serial, uint16_t channelsNum,
        uint16_t boardsNum, const SignalRanges_t& signals) const;
    // The same for the device bound: its serial, counts and signal ranges.
    void load() const;

private:
    // Where a quantity's table row, calibration range and coders are, for
    // the selected range of its signal.
    struct Access_t;
    Access_t access(TavuCalibQuantity_t quantity, const Selection_t& selection) const;

    TavuCommandLink& device_;
    const TavuCoderRecord_t& coders_;
    std::mutex& ljMutex_;
    Bindings_t bindings_;
    Ranges_t ranges_;
};

#endif
