#include "pipeline/GapFreePlotConsumer.h"

#include "pipeline/DataHook.h"
#include "pipeline/PlotHandover.h"

#include <algorithm>

GapFreePlotConsumer::GapFreePlotConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : PlotConsumer(facade, producer)
{
    allocateBuffers();
    applyPendingSettings();
}

GapFreePlotConsumer::~GapFreePlotConsumer()
{
    requestStopAndWait();
    dataHook.reset();
    freeBuffers();
}

void GapFreePlotConsumer::allocateBuffers()
{
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        const std::size_t n = static_cast<std::size_t>(maxPlotPoints);
        for (int j = 0; j < voltageChannelsNum; ++j) {
            voltageTraces.push_back(allocatePlotArray(n));
        }
        for (int j = 0; j < currentChannelsNum; ++j) {
            currentTraces.push_back(allocatePlotArray(n));
        }
        timeAxis = allocatePlotArray(n);
    }
    refreshPlotSettings();
}

void GapFreePlotConsumer::freeBuffers()
{
    std::lock_guard<std::mutex> locker(*plotDataMutex);
    voltageTraces.clear();
    currentTraces.clear();
    timeAxis = nullptr;
    releasePlotArrays();
}

void GapFreePlotConsumer::sendPlotData()
{
    GapFreePlotData data;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        data.timeAxis = timeAxis;
        data.voltageTraces.assign(voltageTraces.begin(), voltageTraces.end());
        data.currentTraces.assign(currentTraces.begin(), currentTraces.end());
        data.points = points;
        data.guard = plotDataGuard();
    }
    // Emitted without the lock: a receiver in this thread may take it.
    const auto handover = plotHandoverWhileSending(*this);
    emit setPlotData(PlotMessage(std::move(data)));
}

void GapFreePlotConsumer::writeRows(const std::vector<double>& rows)
{
    if (channelsNum <= 0) {
        return;
    }
    std::lock_guard<std::mutex> locker(*plotDataMutex);
    if (points <= 0 || timeAxis == nullptr) {
        return;
    }
    const std::size_t channels = static_cast<std::size_t>(channelsNum);
    const std::size_t rowsNum = rows.size() / channels;
    if (rowsNum == 0) {
        return;
    }
    // Channel by channel, so that each trace is written along its array
    // rather than one value in every trace per row.
    const auto fill = [&](double* trace, std::size_t column) {
        int position = writePosition;
        const double* value = rows.data() + column;
        for (std::size_t r = 0; r < rowsNum; ++r, value += channels) {
            trace[position] = *value;
            if (++position >= points) {
                position = 0;
            }
        }
    };
    const std::size_t voltages = static_cast<std::size_t>(voltageChannelsNum);
    for (std::size_t j = 0; j < voltageTraces.size() && j < plotChannels.size(); ++j) {
        if (plotChannels[j]) {
            fill(voltageTraces[j], j);
        }
    }
    for (std::size_t j = 0; j < currentTraces.size() && j < plotChannels.size(); ++j) {
        if (plotChannels[j]) {
            fill(currentTraces[j], voltages + j);
        }
    }
    writePosition = static_cast<int>(
        (static_cast<std::size_t>(writePosition) + rowsNum) % static_cast<std::size_t>(points));
}

void GapFreePlotConsumer::beginLoop()
{
    // The settings left pending before the start give the first read its
    // decimation and the traces their length.
    applyPendingStep();
    // The traces that the rows will be written into, brought in before the
    // first rows come (the arrays stay as they are while the loop runs:
    // setMaxPlotPoints stops it first).
    std::vector<double*> traces;
    std::size_t n = 0;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        n = static_cast<std::size_t>(std::max(points, 0));
        for (std::size_t j = 0; j < voltageTraces.size() && j < plotChannels.size(); ++j) {
            if (plotChannels[j]) {
                traces.push_back(voltageTraces[j]);
            }
        }
        for (std::size_t j = 0; j < currentTraces.size() && j < plotChannels.size(); ++j) {
            if (plotChannels[j]) {
                traces.push_back(currentTraces[j]);
            }
        }
    }
    bringInPlotArrays(traces, n);
}

DeviceDataConsumer::ReadResult GapFreePlotConsumer::readStep()
{
    uint32_t ratio = 1;
    uint32_t rows = 0;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        ratio = static_cast<uint32_t>(decimation);
        rows = static_cast<uint32_t>(minRows);
    }
    ReadResult result;
    result.answered = dataHook->readData(readBuffer, ratio, rows);
    if (result.answered && channelsNum > 0) {
        result.rows = readBuffer.size() / static_cast<std::size_t>(channelsNum);
    }
    return result;
}

void GapFreePlotConsumer::processStep(std::size_t /*rows*/)
{
    // The rolling view draws the rows as they come; the base only takes note
    // of the gaps.
    writeRows(readBuffer);
}

void GapFreePlotConsumer::refreshStep()
{
    emit plotDataUpdated();
}

void GapFreePlotConsumer::endLoop()
{
    emit plotDataUpdated();
}
