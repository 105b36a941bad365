#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUTESTBOARDZQ3C_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUTESTBOARDZQ3C_H

#include "devicelib/fpga/models/TavuZq3cFamily.h"

#include <string>

// The single-chip test bench of the ZQ3c amplifier chip on an Opal Kelly
// module ("TB_ZQ3c_V01.bit"): the 384-channel ZQ3c patch-clamp model cut
// down to 8 voltage and 8 current channels, with its chip tables, its
// "Clock Divider" option and "Offset" values and its compensations. Its
// register image has 370 words with the ZQ3c model's blocks in the same
// order, each shrunk to what 8 channels need, all eight readout-select bits
// set and every bandwidth field at code 1 at start. Six sampling rates from
// 5 to 160 kHz, the older boards' receive framing (a 4-word header, a
// 1-word tail and a 1-word auxiliary frame), a protocol-reset bit, 64 KiB
// reads and the Harvel family's reset sequence after a 2 s boot wait.
class TavuTestBoardZq3c : public TavuZq3cFamily {
public:
    explicit TavuTestBoardZq3c(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuTestBoardZq3c() override;

    // The ZQ3c model's tables with this board's changes.
    static TavuHarvelRecord_t modelRecord();
    // Where the blocks of its register map begin.
    static TavuZq3cMapWords_t mapWords();
};

#endif
