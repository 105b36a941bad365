#include "devicelib/fpga/models/TavuPellin_SR7p5kHz_V01.h"

#include "devicelib/core/Measurement.h"

#include <utility>

TavuModelRecord_t TavuPellin_SR7p5kHz_V01::modelRecord()
{
    TavuModelRecord_t r = TavuPellin_V01::modelRecord();
    // The auxiliary frame carries 1 word, under the same type word.
    for (RxFrameLayout_t& frame : r.rxFrames) {
        if (frame.kind == RxFrameKindAuxiliary) {
            frame.words = 1;
        }
    }
    // Rates in steps of 7.5 kHz, coded by their indexes 0-4; the 100 kHz
    // current filter from 60 kHz on.
    r.samplingRatesArray = measurements({7.5, 15.0, 30.0, 60.0, 120.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray
        = measurements({0.13333333333333333, 0.06666666666666667, 0.03333333333333333,
                           0.016666666666666666, 0.008333333333333333},
            PrefixMilli, "s");
    r.defaultSamplingRateIdx = 0;
    r.samplingRateCurrentFilterMap = {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}};
    return r;
}

TavuPellin_SR7p5kHz_V01::TavuPellin_SR7p5kHz_V01(std::string deviceId)
    : TavuPellin_V01(std::move(deviceId), modelRecord())
{ }

TavuPellin_SR7p5kHz_V01::~TavuPellin_SR7p5kHz_V01()
{
    deinitialize();
}
