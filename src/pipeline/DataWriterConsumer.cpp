#include "pipeline/DataWriterConsumer.h"

#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataProducer.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <sys/stat.h>

DataWriterConsumer::DataWriterConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : DeviceDataConsumer(facade, producer)
{
    for (int c = 0; c < currentChannelsNum; ++c) {
        pendingChannels.push_back(c);
    }
    channels = pendingChannels;
    settings.addDate = false;
    settings.voltageDecimationFactor = 1000;
    settings.recordDuration = 0.0;
    settings.chunkDuration = 0.0;
    recordingSettings = settings;
}

DataWriterConsumer::~DataWriterConsumer() = default;

QString DataWriterConsumer::openFailedText()
{
    return QStringLiteral("Couldn't open the recording file");
}

QString DataWriterConsumer::noDataText()
{
    return QStringLiteral("Couldn't get data");
}

QString DataWriterConsumer::writeFailedText()
{
    return QStringLiteral("Couldn't write the recording file");
}

QString DataWriterConsumer::rowsLostText()
{
    return QStringLiteral("Samples were lost during the recording");
}

QString DataWriterConsumer::folderFailedText()
{
    return QStringLiteral("Couldn't create the recording folder");
}

QString DataWriterConsumer::gapLogSuffix()
{
    return QStringLiteral("_gaps.txt");
}

bool DataWriterConsumer::makeFolder(const QString& folder, QString* problem)
{
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder)) {
        return true;
    }
    if (problem == nullptr) {
        return false;
    }
    // The nearest part of the path that exists tells why, or the system's
    // answer when the first folder missing below it is made again.
    QFileInfo existing(QDir::cleanPath(QDir(folder).absolutePath()));
    QString missing;
    while (!existing.exists() && !existing.isRoot()) {
        missing = existing.absoluteFilePath();
        existing = QFileInfo(existing.absolutePath());
    }
    if (!existing.isDir()) {
        *problem = QStringLiteral("\"%1\" is a file, not a folder")
                       .arg(QDir::toNativeSeparators(existing.absoluteFilePath()));
        return false;
    }
    if (!missing.isEmpty() && ::mkdir(QFile::encodeName(missing).constData(), 0777) != 0) {
        const int reason = errno;
        *problem = QStringLiteral("\"%1\" cannot be made: %2")
                       .arg(QDir::toNativeSeparators(missing), qt_error_string(reason));
        return false;
    }
    // The folder came into being meanwhile: the rest may follow.
    if (QDir().mkpath(folder)) {
        return true;
    }
    *problem = QStringLiteral("\"%1\" cannot be made")
                   .arg(QDir::toNativeSeparators(QDir::cleanPath(folder)));
    return false;
}

void DataWriterConsumer::noteOpenFailure(const QString& file, const QString& reason)
{
    qWarning() << "Recording: cannot open" << file << ":" << reason;
    openFailure = openFailedText() + QStringLiteral(" ") + file + QStringLiteral(": ") + reason;
}

void DataWriterConsumer::onStartConsuming()
{
    onStopConsuming();
    channels = pendingChannels;
    if (settings.recordFormat != formatId) {
        // Another recorder serves the chosen format.
        return;
    }
    // A folder that cannot be made is said at once, before any file is
    // tried.
    QString problem;
    if (!recordPath.isEmpty() && !makeFolder(recordPath, &problem)) {
        emit sigError(folderFailedText() + QStringLiteral(" ")
            + QDir::toNativeSeparators(recordPath) + QStringLiteral(": ") + problem);
        return;
    }
    recordingSettings = settings;
    recordedRows = 0;
    lostRows = 0;
    gapsCount = 0;
    gapLog.reset();
    writeFailureReported = false;
    lossReported = false;

    continuing = false;
    openFailure = openFailedText();
    if (!openFiles()) {
        // Nothing was written into the files opened so far: they go, and
        // the recording's folder with them when nothing else is in it.
        discardFiles();
        QDir().rmdir(folder);
        emit sigError(openFailure);
        return;
    }
    dataHook = producer->createDataHook();
    if (dataHook == nullptr) {
        discardFiles();
        QDir().rmdir(folder);
        emit sigError(noDataText());
        return;
    }

    // The ranges and the rate of this recording; later changes wait for the
    // next one. A range never given keeps the present one.
    if (voltageRangeChanged) {
        voltageRange = pendingVoltageRange;
        voltageRangeChanged = false;
    }
    if (currentRangeChanged) {
        currentRange = pendingCurrentRange;
        currentRangeChanged = false;
    }
    appliedDownsamplingRatio = std::max<uint32_t>(downsamplingRatio, 1);
    effectiveRate = samplingRate / appliedDownsamplingRatio;
    computeLimits();
    if (!startConsumerThread()) {
        discardFiles();
        QDir().rmdir(folder);
        dataHook.reset();
        emit sigError(noDataText());
    }
}

void DataWriterConsumer::onStopConsuming()
{
    requestStopAndWait();
    // The thread drops its cursor when it ends; one left by a recording
    // that never ran goes here.
    dataHook.reset();
}

void DataWriterConsumer::onRecordingSettingsSet(RecordSettings_t settings)
{
    this->settings = settings;
    if (!isConsuming()) {
        computeLimits();
    }
}

void DataWriterConsumer::onRecordSelectedChannels(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues)
{
    onStopConsuming();
    pendingChannels.clear();
    const std::size_t n = std::min(channelIndexes.size(), onValues.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int index = channelIndexes[i];
        if (!onValues[i] || index >= currentChannelsNum) {
            continue;
        }
        // Two files of the same name would overwrite each other.
        if (std::find(pendingChannels.begin(), pendingChannels.end(), index)
            == pendingChannels.end()) {
            pendingChannels.push_back(index);
        }
    }
    onStartConsuming();
}

void DataWriterConsumer::onFilenameSet(QString name)
{
    recordName = name;
}

void DataWriterConsumer::onFilePathSet(QString path)
{
    recordPath = path;
}

void DataWriterConsumer::onSamplingRateChanged(Measurement_t samplingRate)
{
    this->samplingRate = toBaseUnits(samplingRate);
    if (!isConsuming()) {
        effectiveRate = this->samplingRate / std::max<uint32_t>(appliedDownsamplingRatio, 1);
    }
}

void DataWriterConsumer::onDownsamplingRatioChanged(uint downsamplingRatio)
{
    this->downsamplingRatio = downsamplingRatio;
    if (!isConsuming()) {
        effectiveRate = samplingRate / std::max<uint32_t>(downsamplingRatio, 1);
    }
}

void DataWriterConsumer::onVoltageRangeChanged(RangedMeasurement_t range)
{
    pendingVoltageRange = range;
    voltageRangeChanged = true;
}

void DataWriterConsumer::onCurrentRangeChanged(RangedMeasurement_t range)
{
    pendingCurrentRange = range;
    currentRangeChanged = true;
}

void DataWriterConsumer::computeLimits()
{
    const auto rows = [this](double seconds) {
        const double r = std::trunc(std::max(seconds, 0.0) * effectiveRate);
        return static_cast<int64_t>(std::min(r, 9.0e18));
    };
    recordSamples = rows(settings.recordDuration);
    chunkSamples = rows(settings.chunkDuration);
    unlimited = !(settings.recordDuration > 0.0);
    chunking = settings.chunkDuration > 0.0;
    const int64_t maxFileSamples
        = maxFileBytes / (std::max(valuesPerSample, 1) * std::max(bytesPerSample, 1));

    if (unlimited) {
        recordSamples = -1;
        if (chunking) {
            chunkSamples = std::min(chunkSamples, maxFileSamples);
        } else {
            chunking = true;
            chunkSamples = maxFileSamples;
        }
    } else if (chunking) {
        chunkSamples = std::min(chunkSamples, maxFileSamples);
        if (chunkSamples >= recordSamples) {
            chunking = false;
            chunkSamples = -1;
        }
    } else if (recordSamples > maxFileSamples) {
        chunking = true;
        chunkSamples = maxFileSamples;
    } else {
        chunkSamples = -1;
    }
    // A chunk shorter than one row (a duration below one sample interval)
    // would switch files without end.
    if (chunking) {
        chunkSamples = std::max<int64_t>(chunkSamples, 1);
    }
    recordRowsLeft = recordSamples;
}

void DataWriterConsumer::makeFileName()
{
    if (!continuing) {
        fileBase = recordName;
        folder = recordPath;
        if (!folder.isEmpty() && !QFileInfo::exists(folder)) {
            // A failure shows when the files are opened.
            QDir().mkpath(folder);
        }
        if (recordingSettings.addDate) {
            fileBase += QLocale::c().toString(
                QDateTime::currentDateTime(), QStringLiteral("_yyMMddhhmmss"));
        }
        // Each recording gets a folder of its own, named like its files.
        QString recordingFolder = recordPath + fileBase;
        if (QFileInfo::exists(recordingFolder)) {
            for (int n = 1;; ++n) {
                const QString candidate
                    = recordingFolder + QStringLiteral("_") + QString::number(n);
                if (!QFileInfo::exists(candidate)) {
                    recordingFolder = candidate;
                    break;
                }
            }
        }
        folder = recordingFolder + QStringLiteral("/");
        chunkPart = QStringLiteral("_000");
        chunkCounter = 1;
        const int probeChannel = channels.empty() ? 0 : channels.front();
        while (QFileInfo::exists(channelFileName(probeChannel, false))) {
            chunkPart = QStringLiteral("_%1").arg(chunkCounter, 3, 10, QLatin1Char('0'));
            ++chunkCounter;
        }
    } else {
        chunkPart = QStringLiteral("_%1").arg(chunkCounter, 3, 10, QLatin1Char('0'));
        ++chunkCounter;
    }
}

QString DataWriterConsumer::channelFileName(int channelIndex, bool voltage) const
{
    // Only the channel part carries the placeholder: a % in the recording's
    // own name stays as it is.
    QString channelPart = channelSuffix;
    channelPart.replace(
        QStringLiteral("%1"), QStringLiteral("%1").arg(channelIndex + 1, 3, 10, QLatin1Char('0')));
    return folder + fileBase + channelPart + chunkPart + (voltage ? QStringLiteral("V") : QString())
        + extension;
}

bool DataWriterConsumer::beginRecording()
{
    writtenRows = 0;
    refreshedRows = 0;
    refreshRows = std::max<int64_t>(1, std::llround(std::min(effectiveRate, 1.0e15)));
    if (chunking) {
        if (recordRowsLeft > chunkSamples) {
            recordRowsLeft -= chunkSamples;
            moreChunks = true;
            fileRowLimit = chunkSamples;
        } else if (unlimited) {
            moreChunks = true;
            fileRowLimit = chunkSamples;
        } else {
            moreChunks = false;
            fileRowLimit = recordRowsLeft;
        }
    } else {
        moreChunks = false;
        fileRowLimit = recordSamples;
    }
    chunkSwitch = false;
    return true;
}

bool DataWriterConsumer::endRecording()
{
    if (!chunkSwitch) {
        dataHook.reset();
        // The log of the recording; every line was flushed when written.
        gapLog.reset();
    }
    return true;
}

bool DataWriterConsumer::storeRows(const int16_t* rows, uint64_t count)
{
    const std::size_t rowValues = static_cast<std::size_t>(std::max(channelsNum, 0));
    for (;;) {
        if (fileRowLimit >= 0 && writtenRows >= fileRowLimit) {
            if (!moreChunks) {
                // The recording is complete; later rows are not part of it.
                setStopRequested();
                return true;
            }
            // Next chunk: this chunk's files are completed and closed, the
            // read cursor stays.
            chunkSwitch = true;
            if (!endRecording()) {
                return false;
            }
            openFailure = openFailedText();
            if (!openFiles()) {
                // The recording ends with the chunks before: the files of
                // this one that did open hold nothing and go.
                discardFiles();
                emit sigError(openFailure);
                setStopRequested();
                return false;
            }
            if (!beginRecording()) {
                return false;
            }
        }
        if (count == 0) {
            return true;
        }
        uint64_t n = count;
        if (fileRowLimit >= 0) {
            n = std::min<uint64_t>(n, static_cast<uint64_t>(fileRowLimit - writtenRows));
        }
        if (!writeRows(rows, n)) {
            return false;
        }
        writtenRows += static_cast<int64_t>(n);
        recordedRows += n;
        storedOfRead += n;
        if (rows != nullptr) {
            rows += n * rowValues;
        }
        count -= n;
        if (writtenRows - refreshedRows >= refreshRows) {
            if (!refreshHeaders()) {
                return false;
            }
            refreshedRows = writtenRows;
        }
    }
}

bool DataWriterConsumer::storeRowsAndGaps(const int16_t* rows, uint64_t count)
{
    if (dataHook == nullptr) {
        return storeRows(rows, count);
    }
    const std::size_t rowValues = static_cast<std::size_t>(std::max(channelsNum, 0));
    const auto rowsFrom = [rows, rowValues](uint64_t done) {
        return rows != nullptr ? rows + done * rowValues : nullptr;
    };
    // The rows of the read end at the cursor.
    const uint64_t first = dataHook->readPosition() - count;
    // Kept apart: a chunk switch inside storeRows leaves the cursor alone,
    // but the list is the read's, not the recording's.
    const std::vector<DataGap> gaps = dataHook->lastGaps();
    uint64_t done = 0;
    for (const DataGap& gap : gaps) {
        // Rows of this read that came before the gap; a gap before the
        // first of them (rows the cursor skipped) comes before all.
        const uint64_t before = gap.afterRow > first ? std::min(gap.afterRow - first, count) : 0;
        if (before > done) {
            if (!storeRows(rowsFrom(done), before - done)) {
                return false;
            }
            done = before;
        }
        if (recordingComplete()) {
            // Later gaps are not part of the recording.
            return true;
        }
        handleDataGap(gap);
        if (isStopRequested() && writeFailureReported) {
            return false;
        }
    }
    return storeRows(rowsFrom(done), count - done);
}

bool DataWriterConsumer::recordingComplete() const
{
    return fileRowLimit >= 0 && writtenRows >= fileRowLimit && !moreChunks;
}

void DataWriterConsumer::handleDataGap(const DataGap& gap)
{
    DeviceDataConsumer::handleDataGap(gap);
    ++gapsCount;
    if (gap.rowsKnown) {
        lostRows += gap.rows;
    }
    const qulonglong at = recordedRows.load();
    if (!lossReported) {
        // Once per recording: the files now hold a gap, the user must know.
        // Every gap is in the log; rows the ring overwrote are also counted
        // by sigRowsLost.
        lossReported = true;
        emit sigError(rowsLostText()
            + (gap.rowsKnown
                    ? QStringLiteral(": %1 samples per channel are missing after sample %2")
                          .arg(static_cast<qulonglong>(gap.rows))
                          .arg(at)
                    : QStringLiteral(": an unknown number of samples per channel are missing "
                                     "after sample %1 (%2)")
                          .arg(at)
                          .arg(gap.causeText())));
    }
    if (logGap(gap)) {
        markGap(gap,
            QStringLiteral("Gap: %1 samples missing (%2)")
                .arg(gap.amountText(), gap.shortCauseText()));
    }
}

bool DataWriterConsumer::markGap(const DataGap& /*gap*/, const QString& /*comment*/)
{
    return true;
}

QString DataWriterConsumer::gapLogName() const
{
    return folder + fileBase + gapLogSuffix();
}

bool DataWriterConsumer::logGap(const DataGap& gap)
{
    if (gapLog == nullptr) {
        gapLog = std::make_unique<QFile>(gapLogName());
        if (!gapLog->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            reportWriteFailure(gapLog->fileName(), gapLog->errorString());
            gapLog.reset();
            return false;
        }
        const QByteArray heading = QStringLiteral(
            "# Places in the recording %1 where samples are missing, one line per gap.\n"
            "chunk\tfile row\trecording row\tsamples missing\tcause\n")
                                       .arg(fileBase)
                                       .toUtf8();
        if (gapLog->write(heading) != heading.size()) {
            reportWriteFailure(gapLog->fileName(), gapLog->errorString());
            return false;
        }
    }
    const QByteArray line = QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                                .arg(chunkPart.mid(1))
                                .arg(static_cast<qlonglong>(writtenRows))
                                .arg(static_cast<qulonglong>(recordedRows.load()))
                                .arg(gap.amountText(), gap.causeText())
                                .toUtf8();
    if (gapLog->write(line) != line.size() || !gapLog->flush()) {
        reportWriteFailure(gapLog->fileName(), gapLog->errorString());
        return false;
    }
    return true;
}

void DataWriterConsumer::reportWriteFailure(const QString& file, const QString& reason)
{
    qWarning() << "Recording: cannot write" << file << ":" << reason;
    if (!writeFailureReported) {
        writeFailureReported = true;
        emit sigError(
            writeFailedText() + QStringLiteral(" ") + file + QStringLiteral(": ") + reason);
    }
    setStopRequested();
}
