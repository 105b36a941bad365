#ifndef TAVU_TESTS_DEVICELIB_FTDI_MODELS_TRAVIKMODELPROBE_H
#define TAVU_TESTS_DEVICELIB_FTDI_MODELS_TRAVIKMODELPROBE_H

// Test access to an FTDI model class: a subclass that opens its tables and
// hooks, and reports the state of its threads so that a test can move the
// manual clock only while they all wait on it.

#include "devicelib/ftdi/TravikFtdiDevice.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

// What a clock-driving test asks of a model, whatever its class.
class ModelThreadsView {
public:
    virtual ~ModelThreadsView() = default;
    // A device thread is about to run: a message waits to be written or an
    // acknowledgement to be taken.
    virtual bool threadAboutToRun() = 0;
    // Threads of the model that wait on the clock while idle.
    virtual std::size_t idleThreads() = 0;
};

// Models alive now, over every Probe class.
inline std::atomic<int>& probesAlive()
{
    static std::atomic<int> alive{0};
    return alive;
}

// The probe built last, while it lives; a test reads it under probeMutex.
inline std::mutex& probeMutex()
{
    static std::mutex mutex;
    return mutex;
}
inline ModelThreadsView*& latestProbe()
{
    static ModelThreadsView* probe = nullptr;
    return probe;
}

template <typename Model> class Probe : public Model, public ModelThreadsView {
public:
    explicit Probe(std::string deviceId)
        : Model(std::move(deviceId))
    {
        ++probesAlive();
        const std::lock_guard<std::mutex> lock(probeMutex());
        latestProbe() = this;
    }
    ~Probe() override
    {
        {
            const std::lock_guard<std::mutex> lock(probeMutex());
            if (latestProbe() == this) {
                latestProbe() = nullptr;
            }
        }
        --probesAlive();
    }

    bool threadAboutToRun() override
    {
        bool stacked = false;
        {
            const std::lock_guard<std::mutex> lock(this->txQueue.mutex());
            stacked = this->txQueue.size() > 0;
        }
        const bool acked = this->ackReceived();
        return stacked || (this->waitingAcksNum() > 0 && acked);
    }
    std::size_t idleThreads() override
    {
        int32_t receiveState = 0;
        {
            const std::lock_guard<std::mutex> lock(this->rxQueue.mutex());
            receiveState = this->parsingStatus;
        }
        // The transmit loop, the receive loop while it runs and the
        // procedure worker until a stop is requested.
        return 1 + (receiveState == 2 ? 1 : 0) + (this->stopConnectionFlag ? 0 : 1);
    }

    // ---- identity, features and limits
    using Model::currentHoldTunerImplemented;
    using Model::deviceName;
    using Model::fwName;
    using Model::maxOutputTriggerEventsNum;
    using Model::outputTriggersNum;
    using Model::repetitiveTriggersAvailable;
    using Model::rxChannel;
    using Model::spiBootMode;
    using Model::spiChannel;
    using Model::txChannel;
    using Model::upgradeNotes;
    using Model::voltageHoldTunerImplemented;

    // ---- tables
    using Model::ccCurrentFilters;
    using Model::ccCurrentFiltersArray;
    using Model::ccCurrentRanges;
    using Model::ccCurrentRangesArray;
    using Model::ccCurrentRangesNum;
    using Model::ccVoltageRanges;
    using Model::ccVoltageRangesArray;
    using Model::ccVoltageRangesNum;
    using Model::channelRegistersStride;
    using Model::clampingModalities;
    using Model::clampingModalitiesArray;
    using Model::compensationBooks;
    using Model::currentChannelsNum;
    using Model::currentRange;
    using Model::currentReadoutRegisters;
    using Model::currentReadoutRegistersNum;
    using Model::currentReadoutValues;
    using Model::currentResolution;
    using Model::liquidJunctionResolution;
    using Model::maxRxPayloadWords;
    using Model::maxTxPayloadWords;
    using Model::protocolsImplemented;
    using Model::readoutOffsetZeroCode;
    using Model::realSamplingRatesArray;
    using Model::samplingRate;
    using Model::samplingRates;
    using Model::samplingRatesArray;
    using Model::samplingRatesNum;
    using Model::totalChannelsNum;
    using Model::vcCurrentRanges;
    using Model::vcCurrentRangesArray;
    using Model::vcCurrentRangesNum;
    using Model::vcVoltageFilters;
    using Model::vcVoltageFiltersArray;
    using Model::vcVoltageFiltersNum;
    using Model::vcVoltageRanges;
    using Model::vcVoltageRangesArray;
    using Model::voltageChannelsNum;
    using Model::voltageRange;
    using Model::voltageReadoutRegisters;
    using Model::voltageReadoutRegistersNum;
    using Model::voltageReadoutValues;
    using Model::voltageResolution;

    // ---- compensations and readouts
    using Model::areCcCompensationsActivated;
    using Model::areVcCompensationsActivated;
    using Model::compensationControls;
    using Model::compensationsEnableFlags;
    using Model::compensationsWithinRanges;
    using Model::compValueMatrix;
    using Model::dataFilter;
    using Model::fillCompensationRegisters;
    using Model::initializeCompensations;
    using Model::readoutOffset;
    using Model::readoutOffsetCorrection;
    using Model::selectedChannelIdx;
    using Model::selectedCurrentHoldVector;
    using Model::selectedVcCurrentRangeIdx;
    using Model::selectedVoltageHoldVector;
    using Model::selectedVoltageReadoutIdx;
    using Model::selectReadoutCorrections;
    using Model::setOutputTriggerEvent;
    using Model::storeCompensationRegisters;
    using Model::switches;
    using Model::tuners;
    using Model::updateReadoutOffset;

    // The caches of the pipette-capacitance and correction registers (the
    // first and fourth of the models' register caches); a member function
    // of a class template is only built when called, so models without
    // them still make a probe.
    std::vector<uint16_t>& cpRegisterCache() { return this->sentCompensationRegisters[0]; }
    std::vector<uint16_t>& rsCorrRegisterCache() { return this->sentCompensationRegisters[3]; }
};

} // namespace tavu_test

#endif
