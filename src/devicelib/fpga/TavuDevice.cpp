// Construction, the connect and disconnect sequences, the buffers, the
// device threads and the calibration hook of the FPGA-board devices.
#include "devicelib/fpga/TavuDevice.h"

#include "devicelib/core/Clock.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

TavuDevice::TavuDevice(std::string deviceId)
    : MessageDispatcher(std::move(deviceId))
{
    rangeMarksCarried = true;
}

TavuDevice::~TavuDevice()
{
    // The transport has run deinitialize already; this only makes sure that
    // no thread outlives the members, and frees what is left.
    TavuDevice::deinitialize();
}

// ---- connection ---------------------------------------------------------------

ErrorCodes_t TavuDevice::connect(std::string fwPath)
{
    setLinkLost(Success);
    setMessageDropped(false);
    ErrorCodes_t result = openConnection(std::move(fwPath));
    if (result != Success) {
        return result;
    }
    result = allocateBuffers();
    if (result != Success) {
        return result;
    }
    createChannelData();
    applyDefaultConfiguration();

    stopConnectionFlag = false;
    {
        const RxMessages::Locked queue = rxMessages.lock();
        parsingStatus = 1;
    }
    startWorkerThreads();
    if (workerThreads.failed()) {
        return ErrorDeviceConnectionFailed;
    }
    // The board's waits (the pause after the threads start, the model's
    // boot wait and reset pulses, a load of the FPGA) end at once when the
    // transport says the board is ready; a real board never says so and
    // gets every wait. The model's reset sequence needs nothing of its own
    // for it: its sleeps on the device clock go through the shortcut.
    const ScopedReadyShortcut shortcut([this] { return boardReportsReady(); });
    deviceClock().sleepFor(std::chrono::milliseconds(500));
    return runResetSequence();
}

bool TavuDevice::boardReportsReady()
{
    return false;
}

void TavuDevice::deinitialize()
{
    stopConnectionFlag = true;
    joinWorkerThreads();
    destroyChannelData();
    freeBuffers();
}

void TavuDevice::startWorkerThreads()
{
    // The board takes the ranges of the image with the first message; the
    // data handed out start in them and count from here.
    const double v = voltageResolution.load();
    const double i = currentResolution.load();
    transportLoops.resetStream(v, i);
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        procedures.resetSums(i);
    }
    deliveredDataRows = 0;
    if (!workerThreads.start([this] { communicationLoop(); }, [this] { parseDataLoop(); })
        || !startProcedureThread()) {
        workerThreads.markFailed();
        // The threads that did start end at once; deinitialize joins them.
        stopConnectionFlag = true;
        wakeAllWaiters();
    }
    threadsStarted = true;
}

void TavuDevice::joinWorkerThreads()
{
    stopConnectionFlag = true;
    wakeAllWaiters();
    workerThreads.join();
    joinProcedureThread();
    threadsStarted = false;
}

void TavuDevice::wakeAllWaiters()
{
    transportLoops.wakeAll();
    procedures.wakeThread();
}

ErrorCodes_t TavuDevice::applyDefaultConfiguration()
{
    deviceClock().sleepFor(std::chrono::milliseconds(10));
    return MessageDispatcher::applyDefaultConfiguration();
}

void TavuDevice::destroyChannelData()
{
    MessageDispatcher::destroyChannelData();
    unloadCalibration();
}

// ---- buffers ------------------------------------------------------------------

ErrorCodes_t TavuDevice::allocateBuffers()
{
    // Nothing throws: a short memory answers the error code.
    if (!transportLoops.allocateBuffers()) {
        TavuDevice::freeBuffers();
        return ErrorMemoryInitialization;
    }
    try {
        selectedVoltageHoldVector.assign(currentChannelsNum, defaultVoltageHoldTuner);
        selectedCurrentHoldVector.assign(currentChannelsNum, defaultCurrentHoldTuner);
        selectedVoltageHalfVector.assign(currentChannelsNum, defaultVoltageHalfTuner);
        selectedCurrentHalfVector.assign(currentChannelsNum, defaultCurrentHalfTuner);
        messageReader.allocate();
    } catch (const std::bad_alloc&) {
        TavuDevice::freeBuffers();
        return ErrorMemoryInitialization;
    }
    transportLoops.resetWriteLimit();
    return Success;
}

void TavuDevice::freeBuffers()
{
    transportLoops.freeBuffers();
}
