#ifndef TAVU_DEVICELIB_CORE_DATAFILTER_H
#define TAVU_DEVICELIB_CORE_DATAFILTER_H

#include "devicelib/core/Measurement.h"
#include "devicelib/core/RangeMarks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The digital filter of the received samples: a first-order filter per
// channel row (voltage channels first, then current channels), one
// coefficient pair set for the voltage rows and one for the current rows,
// with the anti-aliasing low-pass that downsampling imposes. It holds the
// user's filter settings, the coefficients they give and the rows'
// histories.
//
// It has no lock of its own. Its coefficients and histories are guarded by
// the device's ljMutex, which every caller holds: the thread that drains
// the received messages filters under it, and the device recomputes the
// coefficients under it (MessageDispatcher::computeFilterCoefficients), so
// that a sample is filtered wholly with the old or wholly with the new
// coefficients and histories. The settings are written on the command
// thread (some families hold ljMutex for it) and read only by
// computeCoefficients, on the same thread.
class DataFilter {
public:
    // The settings; they take effect at the next computeCoefficients.
    // rawDataFilterCutoffFrequency is the user's cutoff,
    // rawDataFilterLowPassFlag chooses a low-pass (else a high-pass),
    // rawDataFilterActiveFlag switches the user's filter on, and the voltage
    // and current flags say which kind of row it filters.
    const Measurement_t& rawDataFilterCutoffFrequency() const { return cutoffFrequency_; }
    void setCutoffFrequency(const Measurement_t& cutoff) { cutoffFrequency_ = cutoff; }
    bool rawDataFilterLowPassFlag() const { return lowPassFlag_; }
    void setLowPassFlag(bool lowPass) { lowPassFlag_ = lowPass; }
    bool rawDataFilterActiveFlag() const { return activeFlag_; }
    void setActiveFlag(bool active) { activeFlag_ = active; }
    bool rawDataFilterVoltageFlag() const { return voltageFlag_; }
    void setVoltageFlag(bool voltage) { voltageFlag_ = voltage; }
    bool rawDataFilterCurrentFlag() const { return currentFlag_; }
    void setCurrentFlag(bool current) { currentFlag_ = current; }

    // What the last computeCoefficients chose: the anti-aliasing cutoff in
    // use and whether downsampling imposed it.
    const Measurement_t& rawDataFilterActualCutoffFrequency() const
    {
        return actualCutoffFrequency_;
    }
    bool antiAliasingFilterActive() const { return antiAliasingActive_; }

    // Recomputes the coefficients from the sampling rate and period, the
    // downsampling (ratio used only when downsampling) and the settings.
    // Coefficients that changed clear the histories; unchanged ones keep
    // them.
    void computeCoefficients(const Measurement_t& samplingRate, const Measurement_t& samplingPeriod,
        bool downsampling, uint32_t downsamplingRatio);

    // The numerators and denominators of the voltage and current filters
    // (index 0 for the present sample, 1 for the previous one); they start
    // as the pass-through filter.
    double* iirVNum() { return vNum_; }
    double* iirVDen() { return vDen_; }
    double* iirINum() { return iNum_; }
    double* iirIDen() { return iDen_; }
    const double* iirVNum() const { return vNum_; }
    const double* iirVDen() const { return vDen_; }
    const double* iirINum() const { return iNum_; }
    const double* iirIDen() const { return iDen_; }

    // The input and output histories, one row of two entries per channel,
    // and the position of the present sample in them (0 or 1).
    const std::vector<std::array<double, 2>>& iirX() const { return x_; }
    const std::vector<std::array<double, 2>>& iirY() const { return y_; }
    std::array<double, 2>* inputRows() { return x_.data(); }
    std::array<double, 2>* outputRows() { return y_.data(); }
    uint16_t iirOff() const { return historyIdx_; }
    // Whether both histories have at least rows rows.
    bool coversRows(std::size_t rows) const { return x_.size() >= rows && y_.size() >= rows; }
    // rows rows of cleared histories; the position is kept.
    void resetHistories(std::size_t rows);
    // Frees the histories' memory.
    void releaseHistories();
    // Moves the present position on by samples complete samples of all
    // rows.
    void advanceHistory(uint32_t samples)
    {
        historyIdx_ = static_cast<uint16_t>((historyIdx_ + samples) & 1u);
    }

    // One filter step of row at the present position: stores the input and
    // the output in the row's histories and answers the output. The caller
    // advances the position after each complete sample of all rows.
    double step(std::size_t row, double x, const double num[2], const double den[2])
    {
        std::array<double, 2>& inputs = x_[row];
        std::array<double, 2>& outputs = y_[row];
        const uint16_t previous = 1 - historyIdx_;
        inputs[historyIdx_] = x;
        const double y = num[0] * x + num[1] * inputs[previous] - den[1] * outputs[previous];
        outputs[historyIdx_] = y;
        return y;
    }

    // Carries the histories across a change of range: the filter runs on
    // codes, so the history of each of the first voltageRows rows is
    // re-expressed from codes of resolution from.voltage in codes of
    // to.voltage, and every other row's likewise with the current
    // resolutions. The filter being linear, the rows that follow are those
    // it would give had it run in the new range all along.
    void rescaleHistories(
        const RangeResolutions_t& from, const RangeResolutions_t& to, std::size_t voltageRows);

private:
    Measurement_t cutoffFrequency_{1.0, PrefixTera, "Hz"};
    bool lowPassFlag_ = true;
    bool activeFlag_ = false;
    bool voltageFlag_ = false;
    bool currentFlag_ = false;
    Measurement_t actualCutoffFrequency_{1.0, PrefixTera, "Hz"};
    bool antiAliasingActive_ = false;
    double vNum_[2] = {1.0, 0.0};
    double vDen_[2] = {1.0, 0.0};
    double iNum_[2] = {1.0, 0.0};
    double iDen_[2] = {1.0, 0.0};
    std::vector<std::array<double, 2>> x_;
    std::vector<std::array<double, 2>> y_;
    uint16_t historyIdx_ = 0;
};

#endif
