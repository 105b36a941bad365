#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUTESTBOARDZQ3D_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUTESTBOARDZQ3D_H

#include "devicelib/fpga/models/TavuTestBoardZq3c.h"

#include <string>

// The ZQ3c test bench loaded with the bitstream of the ZQ3d chip
// ("TB_ZQ3d_V01.bit"); every table, register and operation is the ZQ3c
// bench's, and it keeps the name "TestBoardZQ3cd".
class TavuTestBoardZq3d : public TavuTestBoardZq3c {
public:
    explicit TavuTestBoardZq3d(std::string deviceId);
    ~TavuTestBoardZq3d() override;
};

#endif
