/*
 * Carries each choice to the device and then calls the announcement callback on the same thread,
 * before the method returns. The device call comes first, so a listener that reads the setting
 * back from inside the callback meets the device's state after the change. The callback is called
 * without a check: it must hold a target, as an empty std::function throws std::bad_function_call.
 */
#include "controllers/DeviceSettingCommands.h"

#include "devicelib/core/MessageDispatcher.h"

#include <utility>

DeviceSettingCommands::DeviceSettingCommands(MessageDispatcher* device, Announce announce)
    : device_(device)
    , announce_(std::move(announce))
{ }

void DeviceSettingCommands::selectVcCurrentRange(int idx)
{
    // The cast keeps the low 16 bits: 3 stays 3, but -1 becomes 65535 and 65536 becomes 0.
    // Announcing the narrowed value rather than idx keeps the device and the listener on the same
    // number.
    const auto narrowed = static_cast<uint16_t>(idx);
    device_->setVcCurrentRange(narrowed, true);
    announce_(Setting::VcCurrentRange, narrowed);
}

void DeviceSettingCommands::selectVcVoltageRange(int idx)
{
    const auto narrowed = static_cast<uint16_t>(idx);
    device_->setVcVoltageRange(narrowed, true);
    announce_(Setting::VcVoltageRange, narrowed);
}

void DeviceSettingCommands::selectCcCurrentRange(int idx)
{
    const auto narrowed = static_cast<uint16_t>(idx);
    device_->setCcCurrentRange(narrowed, true);
    announce_(Setting::CcCurrentRange, narrowed);
}

void DeviceSettingCommands::selectCcVoltageRange(int idx)
{
    const auto narrowed = static_cast<uint16_t>(idx);
    device_->setCcVoltageRange(narrowed, true);
    announce_(Setting::CcVoltageRange, narrowed);
}

void DeviceSettingCommands::selectVcVoltageFilter(int idx)
{
    const auto narrowed = static_cast<uint16_t>(idx);
    device_->setVcVoltageFilter(narrowed, true);
    announce_(Setting::VcVoltageFilter, narrowed);
}

void DeviceSettingCommands::selectCcCurrentFilter(int idx)
{
    const auto narrowed = static_cast<uint16_t>(idx);
    device_->setCcCurrentFilter(narrowed, true);
    announce_(Setting::CcCurrentFilter, narrowed);
}

void DeviceSettingCommands::selectSamplingRate(int idx)
{
    const auto narrowed = static_cast<uint16_t>(idx);
    device_->setSamplingRate(narrowed, true);
    announce_(Setting::SamplingRate, narrowed);
}

void DeviceSettingCommands::selectDownsamplingRatio(int ratio)
{
    const auto narrowed = static_cast<uint16_t>(ratio);
    device_->setDownsamplingRatio(narrowed);
    announce_(Setting::DownsamplingRatio, narrowed);
}

void DeviceSettingCommands::selectClampingModality(ClampingModality_t mode)
{
    device_->setClampingModality(mode, true, true);
    // Each index is announced right after it is read: the read-back of the
    // first may already refresh what shows the second.
    uint32_t idx = 0;
    if (mode == VoltageClamp) {
        device_->getVCCurrentRangeIdx(idx);
        announce_(Setting::VcCurrentRange, static_cast<int>(idx));
        // Cleared between the two reads, so that a second getter that fails without writing leads
        // to 0 and not to the index of the current range.
        idx = 0;
        device_->getVCVoltageRangeIdx(idx);
        announce_(Setting::VcVoltageRange, static_cast<int>(idx));
    } else {
        device_->getCCCurrentRangeIdx(idx);
        announce_(Setting::CcCurrentRange, static_cast<int>(idx));
        // Cleared for the same reason as in the voltage-clamp branch.
        idx = 0;
        device_->getCCVoltageRangeIdx(idx);
        announce_(Setting::CcVoltageRange, static_cast<int>(idx));
    }
    // Comes last, so that a listener reacting to the modality has already been given both of its
    // range indexes.
    announce_(Setting::ClampingModality, static_cast<int>(mode));
}

void DeviceSettingCommands::selectCustomOption(uint32_t customOptionIdx, int idx)
{
    device_->setCustomOption(
        static_cast<uint16_t>(customOptionIdx), static_cast<uint16_t>(idx), true);
}

void DeviceSettingCommands::setCustomDouble(uint32_t customDoubleIdx, double value)
{
    device_->setCustomDouble(static_cast<uint16_t>(customDoubleIdx), value, true);
}
