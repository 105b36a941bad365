/*
 * Reuses the ZQ3c bench's construction whole, then replaces the bitstream file name alone.
 */
#include "devicelib/fpga/models/TavuTestBoardZq3d.h"

#include <utility>

TavuTestBoardZq3d::TavuTestBoardZq3d(std::string deviceId)
    : TavuTestBoardZq3c(std::move(deviceId))
{
    bitstreamFileName = "TB_ZQ3d_V01.bit";
}

TavuTestBoardZq3d::~TavuTestBoardZq3d()
{
    deinitialize();
}
