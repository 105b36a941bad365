#ifndef TAVU_TESTS_DEVICELIB_FTDI_MODELS_TRAVIKCONNECTFIXTURE_H
#define TAVU_TESTS_DEVICELIB_FTDI_MODELS_TRAVIKCONNECTFIXTURE_H

// A fixture that connects FTDI models to their simulated chips through the
// library's entry point on the manual clock: the factory builds a probe of
// the model class, and every operation runs while the clock moves only when
// the model's threads all wait on it.

#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/ftdi/models/TravikModelProbe.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include "support/SteadyCell.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavu_test {

using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiAmplifier;
using sim::SimulatedFtdiChip;

class FtdiModelConnect : public ::testing::Test {
protected:
    void SetUp() override { SimulatedDeviceRegistry::global().clear(); }

    void TearDown() override
    {
        if (device != nullptr) {
            drive([&] { device->disconnect(); });
            delete device;
        }
        ModelCatalogue::resetModelCreators();
        SimulatedDeviceRegistry::global().clear();
    }

    // A simulated chip of the type, with the amplifier of its description.
    std::shared_ptr<SimulatedFtdiChip> attachChipOfType(DeviceTypes_t type)
    {
        std::string reason;
        auto chip = SimulatedFtdiChip::create(SimulatedFtdiChip::serialOfType(type), &reason);
        EXPECT_NE(chip, nullptr) << reason;
        if (chip != nullptr) {
            EXPECT_NE(chip->amplifier(), nullptr);
            EXPECT_TRUE(SimulatedDeviceRegistry::global().attach(chip));
        }
        return chip;
    }

    // The factory builds the probe of the model class for the type.
    template <typename Model> void buildProbe(DeviceTypes_t type)
    {
        ModelCatalogue::setModelCreator(
            type, [](DeviceTypes_t, const std::string& id) -> std::unique_ptr<MessageDispatcher> {
                return std::make_unique<Probe<Model>>(id);
            });
    }

    // Runs work while moving the clock whenever the model's threads and the
    // working thread wait on it and none of the model's threads is about to
    // run.
    void drive(const std::function<void()>& work)
    {
        clock->runDriven(work, []() -> std::size_t {
            const std::lock_guard<std::mutex> lock(probeMutex());
            ModelThreadsView* view = latestProbe();
            if (view == nullptr) {
                return 1;
            }
            if (view->threadAboutToRun()) {
                return std::numeric_limits<std::size_t>::max();
            }
            return 1 + view->idleThreads();
        });
    }

    ErrorCodes_t run(const std::function<ErrorCodes_t()>& operation)
    {
        ErrorCodes_t result = ErrorUnknown;
        drive([&] { result = operation(); });
        return result;
    }

    ErrorCodes_t connectDevice(const std::string& serial)
    {
        return run([&] { return MessageDispatcher::connectDevice(serial, device, "FW/"); });
    }

    // Takes messages until a data message with samples arrived; answers
    // its value count (0 when none came within a bounded number of calls).
    uint32_t readData()
    {
        std::vector<int16_t> data(TravikDevice::RxDataValuesNum);
        uint32_t values = 0;
        drive([&] {
            for (int calls = 0; values == 0 && calls < 200; ++calls) {
                RxOutput_t out;
                if (device->getNextMessage(out, data.data()) == Success
                    && out.msgTypeId == MsgTypeIdAcquisitionData) {
                    values = out.dataLen;
                }
            }
        });
        return values;
    }

    // The mean voltage value over the rows of the data messages that arrive
    // once what came before was dropped (about rows of them).
    double meanVoltageCodes(std::size_t rows)
    {
        std::vector<int16_t> data(TravikDevice::RxDataValuesNum);
        double sum = 0.0;
        std::size_t taken = 0;
        drive([&] {
            device->purgeData();
            for (int calls = 0; taken < rows && calls < 1000; ++calls) {
                RxOutput_t out;
                if (device->getNextMessage(out, data.data()) != Success
                    || out.msgTypeId != MsgTypeIdAcquisitionData) {
                    continue;
                }
                for (uint32_t k = 0; k + 2 <= out.dataLen; k += 2) {
                    sum += data[k];
                    ++taken;
                }
            }
        });
        return taken > 0 ? sum / static_cast<double>(taken) : 0.0;
    }

    ScopedManualClock clock;
    MessageDispatcher* device = nullptr;
};

} // namespace tavu_test

#endif
