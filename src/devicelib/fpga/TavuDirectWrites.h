#ifndef TAVU_DEVICELIB_FPGA_TAVUDIRECTWRITES_H
#define TAVU_DEVICELIB_FPGA_TAVUDIRECTWRITES_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/TavuCoders.h"
#include "devicelib/fpga/TavuCommandLink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The commands of an FPGA-board device that write their fields and keep
// nothing: the zap pulse, the model's custom flags, options and doubles,
// the reset bits, and the debug writes of one bit or word anywhere in the
// register image.
// Each checks what it is given against the counts the device hands it and
// the coders of the device's coder record, and writes through the device's
// command link.
//
// Called under the device's commandMutex; owns no lock.
class TavuDirectWrites {
public:
    TavuDirectWrites(TavuCommandLink& device, const TavuCoderRecord_t& coders);
    TavuDirectWrites(const TavuDirectWrites&) = delete;
    TavuDirectWrites& operator=(const TavuDirectWrites&) = delete;

    // Sets the zap bits of the listed channels (of channelsNum) and the
    // duration, in the prefix of durationRange, queues them as a zap
    // message and clears the bits again in the image, for the next message.
    // ErrorFeatureNotImplemented without the zap coders; ErrorValueOutOfRange
    // for a channel they do not cover, or a duration that is not a finite
    // number or lies above the range (a negative one is clamped by the
    // coder).
    ErrorCodes_t zap(std::size_t channelsNum, const RangedMeasurement_t& durationRange,
        const std::vector<uint16_t>& channelIndexes, Measurement_t duration);
    // A custom flag, option (a value index among the option's
    // descriptions) or double of the model, of the counts it states;
    // queued when applied. ErrorValueOutOfRange for an index beyond the
    // count or the coders, a value index beyond the descriptions, or a
    // double that is not a finite number.
    ErrorCodes_t setCustomFlag(uint16_t flagsNum, uint16_t flagIdx, bool value, bool apply);
    ErrorCodes_t setCustomOption(uint16_t optionsNum,
        const std::vector<std::vector<std::string>>& descriptions, uint16_t optionIdx,
        uint16_t valueIdx, bool apply);
    ErrorCodes_t setCustomDouble(uint16_t doublesNum, uint16_t doubleIdx, double value, bool apply);
    // One bit, or one whole word, of an image of imageWords words; always
    // queued. A bit offset of 16 or more names a bit of a later word.
    // ErrorValueOutOfRange for a bit or word beyond the image.
    ErrorCodes_t setDebugBit(
        std::size_t imageWords, uint16_t wordOffset, uint16_t bitOffset, bool value);
    ErrorCodes_t setDebugWord(std::size_t imageWords, uint16_t wordOffset, uint16_t value);
    // Sets or clears the device's reset bit (deviceResetCoder) or the
    // FPGA's (fpgaResetCoder), queued when applied; answers the link status
    // in either case. ErrorFeatureNotImplemented without the bit's coder.
    ErrorCodes_t resetDevice(bool reset, bool apply)
    {
        return setResetBit(coders_.deviceResetCoder, reset, apply);
    }
    ErrorCodes_t resetFpga(bool reset, bool apply)
    {
        return setResetBit(coders_.fpgaResetCoder, reset, apply);
    }

private:
    ErrorCodes_t setResetBit(const BoolCoder* coder, bool reset, bool apply);

    TavuCommandLink& device_;
    const TavuCoderRecord_t& coders_;
};

#endif
