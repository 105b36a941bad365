#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUPELLIN_SR7P5KHZ_V01_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUPELLIN_SR7P5KHZ_V01_H

#include "devicelib/fpga/models/TavuModelRecord.h"
#include "devicelib/fpga/models/TavuPellin_V01.h"

#include <string>

// The nanopore amplifier with a sampling clock in steps of 7.5 kHz: five
// rates from 7.5 to 120 kHz (the 100 kHz current filter from 60 kHz on) and
// a 1-word auxiliary frame; everything else, the reset sequence included,
// is TavuPellin_V01's.
class TavuPellin_SR7p5kHz_V01 : public TavuPellin_V01 {
public:
    explicit TavuPellin_SR7p5kHz_V01(std::string deviceId);
    ~TavuPellin_SR7p5kHz_V01() override;

    // The base model's record with the rates, periods, rate-to-filter map
    // and auxiliary frame of this board.
    static TavuModelRecord_t modelRecord();
};

#endif
