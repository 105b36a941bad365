#include "pipeline/AbfDataWriterConsumer.h"

#include "pipeline/AbfFile.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataProducer.h"

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <cmath>

namespace {

constexpr QIODevice::OpenMode kWriteMode = QIODevice::WriteOnly | QIODevice::Truncate;
// Pause of the loop when the producer has stopped and nothing is left.
constexpr unsigned long kIdleSleepMs = 20;
// Staging values per current channel for one pass: 2 S, with
// S = 2^floor(log2(kStagingBudget / (2 I))).
constexpr double kStagingBudget = 4194304.0;

enum VoltageFormat { VoltageWithCurrent = 0, VoltageSeparate = 1, NoVoltage = 2 };

// The dialog sends 0, 1 or 2; anything else is taken as the first option,
// as the dialog shows it.
int voltageFormatOf(const RecordSettings_t& settings)
{
    return (settings.voltageFormat == VoltageSeparate || settings.voltageFormat == NoVoltage) ? settings.voltageFormat
                                                                                             : VoltageWithCurrent;
}

} // namespace

AbfDataWriterConsumer::AbfDataWriterConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : DataWriterConsumer(facade, producer)
{
    extension = QStringLiteral(".abf");
    channelSuffix = QStringLiteral("_CH%1");
    bytesPerSample = 2;
    formatId = 0;
    valuesPerSample = 2;

    const int currents = std::max(currentChannelsNum, 1);
    stagingSize = 1u << static_cast<unsigned>(std::floor(std::log2(kStagingBudget / (2.0 * currents))));
    halfStagingSize = std::max<uint32_t>(stagingSize / 2, 1);

    rawBuffer.reserve(static_cast<std::size_t>(producer->getBufferSize()) * static_cast<std::size_t>(channelsNum));
    const std::size_t stagingValues = 2 * static_cast<std::size_t>(stagingSize);
    for (int c = 0; c < currentChannelsNum; ++c) {
        currentStaging.push_back(std::make_unique<int16_t[]>(stagingValues));
    }
    for (int c = 0; c < voltageChannelsNum; ++c) {
        voltageStaging.push_back(std::make_unique<int16_t[]>(stagingValues));
    }
    currentFiles.resize(static_cast<std::size_t>(std::max(currentChannelsNum, 0)));
    voltageFiles.resize(static_cast<std::size_t>(std::max(voltageChannelsNum, 0)));
}

AbfDataWriterConsumer::~AbfDataWriterConsumer()
{
    onStopConsuming();
    // Files a failed start left open.
    discardFiles();
}

int AbfDataWriterConsumer::voltageColumn(int channel) const
{
    return channel < voltageChannelsNum ? channel : -1;
}

bool AbfDataWriterConsumer::openFiles()
{
    makeFileName();
    continuing = true;
    const bool separateVoltage = voltageFormatOf(recordingSettings) == VoltageSeparate;
    const auto open = [](std::unique_ptr<AbfFile>& slot, const QString& name) {
        auto file = std::make_unique<AbfFile>();
        if (file->openFile(name, kWriteMode) != AbfFile::Ok) {
            qWarning() << "Recording: cannot open" << name << ":" << file->errorString();
            return false;
        }
        slot = std::move(file);
        return true;
    };
    for (int c : channels) {
        QDir().mkpath(folder);
        if (!open(currentFiles[static_cast<std::size_t>(c)], channelFileName(c, false))) {
            return false;
        }
        if (separateVoltage && voltageColumn(c) >= 0
            && !open(voltageFiles[static_cast<std::size_t>(c)], channelFileName(c, true))) {
            return false;
        }
    }
    return true;
}

bool AbfDataWriterConsumer::beginRecording()
{
    DataWriterConsumer::beginRecording();
    voltageDecimation = std::max(recordingSettings.voltageDecimationFactor, 1);
    sampleInterval = static_cast<float>(1.0e6 / effectiveRate);
    voltageSampleInterval = static_cast<float>(voltageDecimation) * sampleInterval;

    const int format = voltageFormatOf(recordingSettings);
    AbfFile::HeaderSettings header;
    header.currentRange = currentRange;
    header.voltageRange = voltageRange;
    header.samplingRate = effectiveRate;
    for (int c : channels) {
        header.channel = c;
        AbfFile* current = currentFiles[static_cast<std::size_t>(c)].get();
        if (current != nullptr) {
            header.variant = format == VoltageWithCurrent ? AbfFile::Variant::Mixed : AbfFile::Variant::Current;
            header.sampleInterval = sampleInterval;
            if (current->writeHeaders(header) != AbfFile::Ok) {
                reportWriteFailure(current->getFileName(), current->errorString());
                return false;
            }
        }
        AbfFile* voltage = voltageColumn(c) >= 0 ? voltageFiles[static_cast<std::size_t>(c)].get() : nullptr;
        if (voltage != nullptr) {
            header.variant = AbfFile::Variant::Voltage;
            header.sampleInterval = voltageSampleInterval;
            if (voltage->writeHeaders(header) != AbfFile::Ok) {
                reportWriteFailure(voltage->getFileName(), voltage->errorString());
                return false;
            }
        }
    }
    return true;
}

bool AbfDataWriterConsumer::completeFile(std::unique_ptr<AbfFile>& file)
{
    if (!file) {
        return true;
    }
    bool ok = true;
    if (file->isOpen()) {
        // The final sample count, then the protocol.
        ok = file->writeFileInfo() == AbfFile::Ok && file->writeProtocolSection() == AbfFile::Ok;
        if (!ok) {
            reportWriteFailure(file->getFileName(), file->errorString());
        }
        file->closeFile();
    }
    file.reset();
    return ok;
}

bool AbfDataWriterConsumer::endRecording()
{
    bool ok = true;
    for (auto& file : currentFiles) {
        ok = completeFile(file) && ok;
    }
    for (auto& file : voltageFiles) {
        ok = completeFile(file) && ok;
    }
    DataWriterConsumer::endRecording();
    return ok;
}

void AbfDataWriterConsumer::discardFiles()
{
    for (auto& file : currentFiles) {
        file.reset();
    }
    for (auto& file : voltageFiles) {
        file.reset();
    }
}

bool AbfDataWriterConsumer::refreshHeaders()
{
    const auto refresh = [this](std::unique_ptr<AbfFile>& file) {
        if (file && file->isOpen() && file->writeFileInfo() != AbfFile::Ok) {
            reportWriteFailure(file->getFileName(), file->errorString());
            return false;
        }
        return true;
    };
    for (auto& file : currentFiles) {
        if (!refresh(file)) {
            return false;
        }
    }
    for (auto& file : voltageFiles) {
        if (!refresh(file)) {
            return false;
        }
    }
    return true;
}

bool AbfDataWriterConsumer::append(AbfFile& file, const int16_t* values, int64_t entries)
{
    if (entries == 0) {
        return true;
    }
    if (file.appendData(values, 2, entries) != AbfFile::Ok) {
        reportWriteFailure(file.getFileName(), file.errorString());
        return false;
    }
    return true;
}

bool AbfDataWriterConsumer::writeRows(const int16_t* rows, uint64_t count)
{
    const std::size_t rowValues = static_cast<std::size_t>(channelsNum);
    const int format = voltageFormatOf(recordingSettings);

    // The recorded channels with an open file: where each one's values sit
    // in a row and where they are staged.
    struct Column {
        AbfFile* currentFile;
        int16_t* current;
        std::size_t currentAt;
        AbfFile* voltageFile;
        int16_t* voltage;
        int voltageAt; // -1: the device has no voltage of that index
    };
    std::vector<Column> columns;
    columns.reserve(channels.size());
    for (int c : channels) {
        AbfFile* file = currentFiles[static_cast<std::size_t>(c)].get();
        if (file == nullptr) {
            continue;
        }
        const int v = voltageColumn(c);
        Column column{file, currentStaging[static_cast<std::size_t>(c)].get(),
                      static_cast<std::size_t>(voltageChannelsNum + c), nullptr, nullptr, v};
        if (v >= 0) {
            column.voltageFile = voltageFiles[static_cast<std::size_t>(v)].get();
            column.voltage = voltageStaging[static_cast<std::size_t>(v)].get();
        }
        columns.push_back(column);
    }

    for (uint64_t done = 0; done < count;) {
        const std::size_t pass = static_cast<std::size_t>(std::min<uint64_t>(count - done, stagingSize));
        const int16_t* first = rows + done * rowValues;
        done += pass;

        if (format == VoltageWithCurrent) {
            // Per sample time the current, then the voltage of the channel.
            for (std::size_t r = 0; r < pass; ++r) {
                const int16_t* row = first + r * rowValues;
                for (const Column& column : columns) {
                    column.current[2 * r] = row[column.currentAt];
                    column.current[2 * r + 1] = column.voltageAt >= 0 ? row[column.voltageAt] : int16_t{0};
                }
            }
            for (const Column& column : columns) {
                if (!append(*column.currentFile, column.current, 2 * static_cast<int64_t>(pass))) {
                    return false;
                }
            }
            continue;
        }

        std::size_t voltages = 0;
        for (std::size_t r = 0; r < pass; ++r) {
            const int16_t* row = first + r * rowValues;
            for (const Column& column : columns) {
                column.current[r] = row[column.currentAt];
            }
            if (format == VoltageSeparate && ++decimationCounter >= voltageDecimation) {
                // One voltage sample per voltageDecimation rows, counted over
                // the whole recording.
                decimationCounter = 0;
                for (const Column& column : columns) {
                    if (column.voltageFile != nullptr) {
                        column.voltage[voltages] = row[column.voltageAt];
                    }
                }
                ++voltages;
            }
        }
        for (const Column& column : columns) {
            if (!append(*column.currentFile, column.current, static_cast<int64_t>(pass))) {
                return false;
            }
            if (column.voltageFile != nullptr
                && !append(*column.voltageFile, column.voltage, static_cast<int64_t>(voltages))) {
                return false;
            }
        }
    }
    return true;
}

void AbfDataWriterConsumer::run()
{
    decimationCounter = 0;
    minRows = static_cast<int>(std::min<double>(halfStagingSize, std::floor(0.05 * effectiveRate + 0.5)));
    // A recording of no rows at all ends at once.
    bool ok = beginRecording() && storeRows(nullptr, 0);
    while (ok && dataHook != nullptr && !isStopRequested()) {
        if (!dataHook->readRawData(rawBuffer, static_cast<uint32_t>(std::max(minRows, 0)))) {
            continue;
        }
        reportLostRows();
        noteLostRows(dataHook->lastLostRows());
        const uint64_t rows = channelsNum > 0 ? rawBuffer.size() / static_cast<std::size_t>(channelsNum) : 0;
        if (rows == 0) {
            // The producer has stopped and nothing is left.
            QThread::msleep(kIdleSleepMs);
            continue;
        }
        ok = storeRows(rawBuffer.data(), rows);
    }
    // The last files are completed and the cursor goes, whatever ended the
    // recording (a chunk that could not be opened included).
    chunkSwitch = false;
    endRecording();
    reportStopped();
}
