#ifndef TAVU_DEVICELIB_FPGA_TAVUSELECTORS_H
#define TAVU_DEVICELIB_FPGA_TAVUSELECTORS_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/fpga/TavuCoders.h"
#include "devicelib/fpga/TavuCommandLink.h"

class TavuCalibrationValues;
class TavuLiquidJunction;
class TavuMessageReader;
class TavuProtocols;
class TavuRangedValues;

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

// The device-wide selectors of an FPGA-board device: the range of each
// signal, the filters, the sampling rate and the readouts. Each writes the
// index of one of the model's options through its selector coder of the
// device's coder record and keeps the index (and, for a range or the rate,
// the option itself) where the device's accessors read it. A change of
// range or rate also runs what follows it in the parts it is handed.
//
// Called under the device's commandMutex; owns no lock. What the sample
// conversion and the procedure worker read (the selected ranges and their
// steps, the rate) is written under the device's ljMutex, which the part
// is given: commandMutex, then ljMutex. The parts it drives take their
// locks themselves, one at a time (ljMutex, the message queue's while the
// messages are dropped).
class TavuSelectors {
public:
    // The signals that have a range selector.
    enum Signal_t { VcCurrent, VcVoltage, CcCurrent, CcVoltage };
    // The filters that have a selector of their own.
    enum Filter_t { VcVoltageFilter, CcCurrentFilter };
    // The readouts.
    enum Readout_t { VoltageReadout, CurrentReadout };

    // A signal's ranges as the device keeps them: the model's options
    // (their count as the model states it) with the selected index, and the
    // copy of the selected range with its step that the conversion reads.
    struct Range_t {
        OptionList<RangedMeasurement_t>& ranges;
        RangedMeasurement_t& rangeCopy;
        std::atomic<double>& resolution;
    };
    // The sampling rates as the device keeps them: the model's rates with
    // the selected index, the true rate of each (its inverse the
    // integration step), the rate and its step.
    struct Rate_t {
        OptionList<Measurement_t>& rates;
        const std::vector<Measurement_t>& realRates;
        Measurement_t& rate;
        Measurement_t& integrationStep;
    };
    // The filters of the two reading paths that follow the rate: the
    // model's maps from rate index to filter index, and the selections.
    struct RateFilters_t {
        const ClampingModality_t& modality;
        std::unordered_map<uint16_t, uint16_t>& currentFilterMap;
        std::unordered_map<uint16_t, uint16_t>& voltageFilterMap;
        OptionList<Measurement_t>& vcCurrentFilters;
        OptionList<Measurement_t>& ccVoltageFilters;
    };

    // The ranges of the four signals, as the device keeps them.
    struct SignalRanges_t {
        Range_t vcCurrent;
        Range_t vcVoltage;
        Range_t ccCurrent;
        Range_t ccVoltage;
    };

    // What follows a range change: the parts whose values depend on the
    // range, the channels they are re-encoded for and whether the
    // liquid-junction range follows the voltage-clamp voltage range (the
    // model's setting, read at each change). What follows a change of rate:
    // the protocols' reaction time, the data filter's coefficients (the
    // device's step, which takes ljMutex) and the drop of the messages
    // received at the old rate.
    struct Followers_t {
        TavuCalibrationValues& calibValues;
        TavuLiquidJunction& junctionVoltages;
        TavuRangedValues& rangedValues;
        const std::vector<uint16_t>& allChannelIndexes;
        const bool& junctionRangeFollowsVcVoltage;
        TavuProtocols& protocols;
        std::function<void()> recomputeDataFilter;
        TavuMessageReader& messageReader;
    };

    TavuSelectors(TavuCommandLink& device, const TavuCoderRecord_t& coders, std::mutex& ljMutex,
        const SignalRanges_t& ranges, const Rate_t& rate, const RateFilters_t& rateFilters,
        Followers_t followers);
    TavuSelectors(const TavuSelectors&) = delete;
    TavuSelectors& operator=(const TavuSelectors&) = delete;

    // Encodes and selects range rangeIdx of the signal, copies it (and its
    // step), runs the follow-ups and queues when applied.
    // ErrorFeatureNotImplemented without the selector coder;
    // ErrorValueOutOfRange, changing nothing, for an index beyond the
    // ranges.
    ErrorCodes_t selectRange(
        Signal_t signal, uint16_t rangeIdx, const std::function<void()>& followUps, bool apply);
    // A whole range change of the signal: selectRange with the follow-ups
    // of the signal (its calibration values, the holding values and
    // liquid-junction voltages that depend on the range; current clamp
    // encodes no shunt conductance), queued once at the end when applied.
    // A voltage-clamp voltage range also selects the liquid-junction range
    // of the same index when the model ties them, which always queues.
    ErrorCodes_t changeRange(Signal_t signal, uint16_t rangeIdx, bool apply);
    // Encodes and selects filter filterIdx of the filters; queued when
    // applied. The same refusals.
    ErrorCodes_t selectFilter(
        Filter_t filter, OptionList<Measurement_t>& filters, uint16_t filterIdx, bool apply);
    // Encodes and keeps option optionIdx of a readout, whose coder decides
    // what an index beyond its options writes; queued when applied.
    ErrorCodes_t selectReadout(
        Readout_t readout, uint16_t optionIdx, uint16_t& selectedIdx, bool apply);
    // The filter of the present reading path (currents in voltage clamp,
    // voltages otherwise) that the model maps the selected rate to (0 where
    // the map has no entry), where the path has a filter coder; nothing
    // queued. Always Success.
    ErrorCodes_t followSamplingRate();
    // Selects rate rateIdx (selectSamplingRate), then the filter that
    // follows it, the data filter's coefficients and the state array's
    // reaction time; queued when applied, after which the messages still
    // queued are dropped. Answers the refusal, changing nothing, or the
    // queuing's answer.
    ErrorCodes_t changeSamplingRate(uint16_t rateIdx, bool apply);

private:
    // Encodes and selects rate rateIdx, and keeps it with its integration
    // step; nothing queued. ErrorFeatureNotImplemented without the rate
    // coder; ErrorValueOutOfRange, changing nothing, for an index beyond
    // the rates.
    ErrorCodes_t selectSamplingRate(uint16_t rateIdx);

    TavuCommandLink& device_;
    const TavuCoderRecord_t& coders_;
    std::mutex& ljMutex_;
    SignalRanges_t ranges_;
    Rate_t rate_;
    RateFilters_t rateFilters_;
    Followers_t followers_;
};

#endif
