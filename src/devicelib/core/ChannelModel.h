#ifndef TAVU_DEVICELIB_CORE_CHANNELMODEL_H
#define TAVU_DEVICELIB_CORE_CHANNELMODEL_H

#include "devicelib/core/Measurement.h"

#include <cstdint>

// The device's record of one channel: which switches and procedures are on,
// whether the application selected it or shows it in the big plot, and the
// values last set on it. The device families update it when a setter
// succeeds; the application reads it. It holds no lock: the families write
// it on the command thread, the application reads it on its own.
class ChannelModel {
public:
    explicit ChannelModel(uint16_t index = 0xFFFF);

    uint16_t getIndex() const { return index; }
    bool isOn() const { return on; }
    bool isInBigPlot() const { return inBigPlot; }
    bool isRecalibratingOffset() const { return recalibratingOffset; }
    bool isCompensatingLiquidJunction() const { return compensatingLiquidJunction; }
    bool isCompensatingCfast() const { return compensatingCfast; }
    bool isCompensatingCslowRs() const { return compensatingCslowRs; }
    bool isCompensatingRsCp() const { return compensatingRsCp; }
    bool isCompensatingRsPg() const { return compensatingRsPg; }
    bool isCompensatingCcCfast() const { return compensatingCcCfast; }
    bool isStimulusOn() const { return stimulusOn; }
    bool isSelected() const { return selected; }
    Measurement_t getVoltageHoldTuner() const { return voltageHoldTuner; }
    Measurement_t getCurrentHoldTuner() const { return currentHoldTuner; }
    Measurement_t getVoltageHalf() const { return voltageHalf; }
    Measurement_t getCurrentHalf() const { return currentHalf; }
    Measurement_t getLiquidJunctionVoltage() const { return liquidJunctionVoltage; }

    void setIndex(uint16_t value) { index = value; }
    void setOn(bool value) { on = value; }
    void setInBigPlot(bool value) { inBigPlot = value; }
    void setRecalibratingOffset(bool value) { recalibratingOffset = value; }
    void setCompensatingLiquidJunction(bool value) { compensatingLiquidJunction = value; }
    void setCompensatingCfast(bool value) { compensatingCfast = value; }
    void setCompensatingCslowRs(bool value) { compensatingCslowRs = value; }
    void setCompensatingRsCp(bool value) { compensatingRsCp = value; }
    void setCompensatingRsPg(bool value) { compensatingRsPg = value; }
    void setCompensatingCcCfast(bool value) { compensatingCcCfast = value; }
    void setStimulusOn(bool value) { stimulusOn = value; }
    void setSelected(bool value) { selected = value; }
    void setVoltageHoldTuner(Measurement_t value);
    void setCurrentHoldTuner(Measurement_t value);
    void setVoltageHalf(Measurement_t value);
    void setCurrentHalf(Measurement_t value);
    void setLiquidJunctionVoltage(Measurement_t value);

private:
    uint16_t index;
    bool on = false;
    bool inBigPlot = false;
    bool recalibratingOffset = false;
    bool compensatingLiquidJunction = false;
    bool compensatingCfast = false;
    bool compensatingCslowRs = false;
    bool compensatingRsCp = false;
    bool compensatingRsPg = false;
    bool compensatingCcCfast = false;
    bool stimulusOn = false;
    bool selected = false;
    Measurement_t voltageHoldTuner{0.0, PrefixMilli, "V"};
    Measurement_t currentHoldTuner{0.0, PrefixNano, "A"};
    Measurement_t voltageHalf{0.0, PrefixMilli, "V"};
    Measurement_t currentHalf{0.0, PrefixNano, "A"};
    Measurement_t liquidJunctionVoltage{0.0, PrefixMilli, "V"};
};

#endif
