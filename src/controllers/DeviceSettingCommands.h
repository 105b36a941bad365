#ifndef TAVU_CONTROLLERS_DEVICESETTINGCOMMANDS_H
#define TAVU_CONTROLLERS_DEVICESETTINGCOMMANDS_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <functional>

class MessageDispatcher;

// What the device controller does with each choice of the device-controls
// dock: it narrows the index to 16 bits, applies the setting to the device
// at once and announces the applied value, so that the application reads
// the setting back and passes it on. The device's answers are not examined:
// a refused setting is announced too, and the read-back shows what the
// device really took. Custom options and custom values are applied and not
// announced.
class DeviceSettingCommands {
public:
    // The settings that are announced after they were applied.
    enum class Setting {
        VcCurrentRange,
        VcVoltageRange,
        CcCurrentRange,
        CcVoltageRange,
        VcVoltageFilter,
        CcCurrentFilter,
        SamplingRate,
        DownsamplingRatio,
        ClampingModality
    };
    // Receives each announcement: the setting and the value applied (the
    // index, the ratio, or the modality's number).
    using Announce = std::function<void(Setting setting, int value)>;

    // The device must outlive the commands.
    DeviceSettingCommands(MessageDispatcher* device, Announce announce);

    void selectVcCurrentRange(int idx);
    void selectVcVoltageRange(int idx);
    void selectCcCurrentRange(int idx);
    void selectCcVoltageRange(int idx);
    void selectVcVoltageFilter(int idx);
    void selectCcCurrentFilter(int idx);
    void selectSamplingRate(int idx);
    void selectDownsamplingRatio(int ratio);
    // Switches the modality (a running protocol is stopped first), then
    // announces the current and voltage range indexes of the new modality
    // (the voltage-clamp ones for voltage clamp, the current-clamp ones
    // otherwise), each read from the device, then the modality.
    void selectClampingModality(ClampingModality_t mode);
    void selectCustomOption(uint32_t customOptionIdx, int idx);
    void setCustomDouble(uint32_t customDoubleIdx, double value);

private:
    MessageDispatcher* device_;
    Announce announce_;
};

#endif
