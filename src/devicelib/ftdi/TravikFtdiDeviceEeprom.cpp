#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/TravikFtdiDevice.h"
#include "devicelib/platform/mpsse/Mpsse.h"

#include <array>
#include <chrono>

namespace {

// Pings after an access before the amplifier counts as lost.
constexpr int PingTries = 6;
// Width of the hardware-reset pulse after an access.
constexpr std::chrono::milliseconds ResetPulse(1);
// Largest value: 32 bits.
constexpr uint32_t MaxValueBytes = 4;

// The FPGA boot: bus set-up (3 MHz, SPI mode 0, chip select on line 4,
// active low; lower lines: direction 0x03, value 0x02, final 0), the
// pattern on the upper output lines, and the time the FPGA takes to load.
constexpr uint32_t BootClockRateHz = 3000000;
constexpr uint8_t BootLatencyTimerMs = 1;
constexpr uint32_t BootConfigOptions = 0x24;
constexpr uint32_t BootPinStates = 0x203;
constexpr uint8_t BootDirection = 0x3F;
constexpr uint8_t BootValueStart = 0x01;
constexpr uint8_t BootValueGo = 0x08;
constexpr std::chrono::seconds BootTime(35);

} // namespace

ErrorCodes_t TravikFtdiDevice::getEepromSize(uint32_t& size)
{
    const CommandLock command(commandMutex);
    if (!spiEeprom) {
        size = 0;
        return ErrorEepromNotConnected;
    }
    size = spiEeprom->getMemorySize();
    return Success;
}

ErrorCodes_t TravikFtdiDevice::checkEepromAccess(
    const std::vector<uint32_t>& addresses, const std::vector<uint32_t>& sizes) const
{
    if (!spiEeprom) {
        return ErrorEepromNotConnected;
    }
    if (addresses.size() != sizes.size()) {
        return ErrorValueOutOfRange;
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] == 0 || sizes[i] > MaxValueBytes) {
            return ErrorValueOutOfRange;
        }
        if (addresses[i] > SpiEeprom::MemorySize
            || sizes[i] > SpiEeprom::MemorySize - addresses[i]) {
            return ErrorEepromInvalidAddress;
        }
    }
    return Success;
}

ErrorCodes_t TravikFtdiDevice::readEeprom(
    std::vector<uint32_t>& values, std::vector<uint32_t> addresses, std::vector<uint32_t> sizes)
{
    const CommandLock command(commandMutex);
    const ErrorCodes_t check = checkEepromAccess(addresses, sizes);
    if (check != Success) {
        return check;
    }
    values.assign(addresses.size(), 0);
    if (addresses.empty()) {
        return Success;
    }
    return accessEeprom(addresses.size(), false, [&](std::size_t i) {
        std::array<uint8_t, MaxValueBytes> bytes{};
        const ErrorCodes_t result = spiEeprom->readBytes(bytes.data(), addresses[i], sizes[i]);
        if (result == Success) {
            uint32_t value = 0;
            for (uint32_t j = 0; j < sizes[i]; ++j) {
                value = (value << 8) | bytes[j];
            }
            values[i] = value;
        }
        return result;
    });
}

ErrorCodes_t TravikFtdiDevice::writeEeprom(
    std::vector<uint32_t> values, std::vector<uint32_t> addresses, std::vector<uint32_t> sizes)
{
    const CommandLock command(commandMutex);
    if (spiEeprom && values.size() != addresses.size()) {
        return ErrorValueOutOfRange;
    }
    const ErrorCodes_t check = checkEepromAccess(addresses, sizes);
    if (check != Success) {
        return check;
    }
    if (values.empty()) {
        return Success;
    }
    return accessEeprom(values.size(), true, [&](std::size_t i) {
        std::array<uint8_t, MaxValueBytes> bytes{};
        for (uint32_t j = 0; j < sizes[i]; ++j) {
            bytes[sizes[i] - 1 - j] = static_cast<uint8_t>((values[i] >> (8 * j)) & 0xFF);
        }
        return spiEeprom->writeBytes(bytes.data(), addresses[i], sizes[i]);
    });
}

// Releases the data channel, opens the EEPROM, runs access on every value
// (a failed value does not stop the others), gives the channel back and
// wakes the amplifier. Answers the first failure, else the wake-up's result.
ErrorCodes_t TravikFtdiDevice::accessEeprom(
    std::size_t count, bool reopen, const std::function<ErrorCodes_t(std::size_t)>& access)
{
    ErrorCodes_t firstError = Success;
    {
        const std::lock_guard<std::mutex> link(connectionMutex);
        pauseConnection(true);
        firstError = spiEeprom->openConnection();
        if (firstError == Success) {
            for (std::size_t i = 0; i < count; ++i) {
                const ErrorCodes_t result = access(i);
                if (result != Success && firstError == Success) {
                    firstError = result;
                }
            }
            spiEeprom->closeConnection();
        }
        pauseConnection(false);
    }
    const ErrorCodes_t answered = pingAndReset(reopen);
    return firstError != Success ? firstError : answered;
}

ErrorCodes_t TravikFtdiDevice::pingAndReset(bool reopen)
{
    for (int attempt = 0; attempt < PingTries; ++attempt) {
        if (pingHeld() == Success) {
            resetHwHeld(true, true);
            deviceClock().sleepFor(ResetPulse);
            resetHwHeld(false, true);
            return Success;
        }
        if (reopen && attempt + 1 < PingTries) {
            // The board may still hold the bus: open and close the EEPROM
            // channel once more around a paused link.
            const std::lock_guard<std::mutex> link(connectionMutex);
            pauseConnection(true);
            if (spiEeprom && spiEeprom->openConnection() == Success) {
                spiEeprom->closeConnection();
            }
            pauseConnection(false);
        }
    }
    return ErrorDevicePingFailed;
}

void TravikFtdiDevice::loadCalibration()
{
    spiEeprom = std::make_unique<SpiEeprom>(getDeviceIndex(deviceId + spiChannel));
    // The offset recalibration restores what was loaded.
    if (vcCurrentOffsetImplemented) {
        calibration.setLoadedTable(&CalibrationParams_t::vcCurrentOffsets,
            CalibrationStore::Table(vcCurrentRangesNum(),
                std::vector<Measurement_t>(
                    currentChannelsNum, Measurement_t(0.0, PrefixNone, "A"))));
    }
    if (ccVoltageOffsetImplemented) {
        calibration.setLoadedTable(&CalibrationParams_t::ccVoltageOffsets,
            CalibrationStore::Table(ccVoltageRangesNum(),
                std::vector<Measurement_t>(
                    voltageChannelsNum, Measurement_t(0.0, PrefixNone, "V"))));
    }
}

void TravikFtdiDevice::unloadCalibration()
{
    const CommandLock command(commandMutex);
    spiEeprom.reset();
}

void TravikFtdiDevice::destroyChannelData()
{
    MessageDispatcher::destroyChannelData();
    unloadCalibration();
}

ErrorCodes_t TravikFtdiDevice::bootFpga()
{
    if (spiBootMode != 1) {
        return Success;
    }
    Init_libMPSSE();
    const int32_t index = getDeviceIndex(deviceId + spiChannel);
    FtHandle handle = nullptr;
    if (index < 0 || SPI_OpenChannel(static_cast<uint32_t>(index), &handle) != FtOk) {
        Cleanup_libMPSSE();
        return ErrorEepromConnectionFailed;
    }
    MpsseChannelConfig_t config;
    config.clockRate = BootClockRateHz;
    config.latencyTimer = BootLatencyTimerMs;
    config.configOptions = BootConfigOptions;
    config.pins = BootPinStates;
    if (SPI_InitChannel(handle, &config) != FtOk
        || FT_WriteGPIO(handle, BootDirection, BootValueStart) != FtOk
        || FT_WriteGPIO(handle, BootDirection, BootValueGo) != FtOk) {
        SPI_CloseChannel(handle);
        Cleanup_libMPSSE();
        return ErrorEepromConnectionFailed;
    }
    {
        // The FPGA loads its configuration meanwhile. A board that reports
        // its FPGA loaded at once (a simulated one set so) is not waited
        // for; a real board never reports it and gets the whole time.
        const ScopedReadyShortcut shortcut(
            [handle] { return handle != nullptr && FT_IsBoardReady(handle) == 1; });
        deviceClock().sleepFor(BootTime);
    }
    SPI_CloseChannel(handle);
    Cleanup_libMPSSE();
    return Success;
}
