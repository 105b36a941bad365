#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUTESTBOARDZQ3AB_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUTESTBOARDZQ3AB_H

#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuHarvelFamily.h"

#include <string>
#include <vector>

// The single-board test bench of the ZQ3ab amplifier chip on an Opal Kelly
// module ("TB_ZQ3ab_V02.bit"): the 384-channel patch-clamp reference model
// cut down to 8 voltage and 8 current channels, with the reference model's
// ranges, filters, compensation tables and family operations. Its register
// image has 360 words, all zero at start, with the reference model's blocks
// in the same order, each shrunk to what 8 channels need. Six sampling
// rates from 6.25 to 200 kHz, a clock ratio of 1.0 in the time constants and
// bandwidths, a protocol-reset bit, 64 KiB reads and a 2 s boot wait.
class TavuTestBoardZq3ab : public TavuHarvelFamily {
public:
    explicit TavuTestBoardZq3ab(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuTestBoardZq3ab() override;

    // The reference model's tables with this board's changes.
    static TavuHarvelRecord_t modelRecord();
    // Where the blocks of its register map begin.
    static TavuHarvelMapWords_t mapWords();
};

#endif
