#include "pipeline/DataWriterConsumer.h"

#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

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

    // The range of every row comes with the data where the device marks its
    // range changes; the device's ranges name the marked resolutions.
    MessageDispatcher* device = facade->getDevice();
    rangesFollowMarks = device != nullptr && device->carriesRangeMarks();
    for (int k = 0; k < 2; ++k) {
        deviceRanges[k].clear();
        givenRanges[k].clear();
        givenMatched[k] = 0;
    }
    if (rangesFollowMarks) {
        std::vector<RangedMeasurement_t> table;
        uint16_t defaultIdx = 0;
        const auto add = [&table](ErrorCodes_t result, std::vector<RangedMeasurement_t>& into) {
            if (result == Success) {
                into.insert(into.end(), table.begin(), table.end());
            }
            table.clear();
        };
        add(device->getVCCurrentRanges(table, defaultIdx), deviceRanges[0]);
        add(device->getCCCurrentRanges(table, defaultIdx), deviceRanges[0]);
        add(device->getVCVoltageRanges(table, defaultIdx), deviceRanges[1]);
        add(device->getCCVoltageRanges(table, defaultIdx), deviceRanges[1]);
    }
    nextRangeMark = 0;
    {
        std::lock_guard<std::mutex> locker(rangeNoteMutex);
        rangeNotes.clear();
    }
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
    noteRange(true, range);
}

void DataWriterConsumer::onCurrentRangeChanged(RangedMeasurement_t range)
{
    pendingCurrentRange = range;
    currentRangeChanged = true;
    noteRange(false, range);
}

void DataWriterConsumer::noteRange(bool voltage, const RangedMeasurement_t& range)
{
    if (!isConsuming()) {
        // The next recording starts with it.
        return;
    }
    RangeNote note;
    note.voltage = voltage;
    note.range = range;
    note.row = DeviceDataBuffer::writeCount();
    std::lock_guard<std::mutex> locker(rangeNoteMutex);
    rangeNotes.push_back(note);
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
    refreshedAt = deviceClock().now();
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
            if (!beginNextChunk()) {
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
            const Clock::time_point now = deviceClock().now();
            if (now - refreshedAt >= std::chrono::seconds(1)) {
                if (!refreshHeaders()) {
                    return false;
                }
                refreshedRows = writtenRows;
                refreshedAt = now;
            }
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
    const uint64_t end = dataHook->readPosition();
    const uint64_t first = end - count;
    // Kept apart: a chunk switch inside storeRows leaves the cursor alone,
    // but the list is the read's, not the recording's.
    const std::vector<DataGap> gaps = dataHook->lastGaps();
    std::vector<RangeChange> changes;
    takeRangeChanges(end, changes);
    // Rows of this read that come before a place; a place before the first
    // of them (rows the cursor skipped, a change before the read) comes
    // before all.
    const auto rowsBefore
        = [first, count](uint64_t row) { return row > first ? std::min(row - first, count) : 0; };
    constexpr uint64_t nowhere = std::numeric_limits<uint64_t>::max();
    uint64_t done = 0;
    std::size_t g = 0;
    std::size_t k = 0;
    while (g < gaps.size() || k < changes.size()) {
        const uint64_t gapAt = g < gaps.size() ? rowsBefore(gaps[g].afterRow) : nowhere;
        const uint64_t changeAt = k < changes.size() ? rowsBefore(changes[k].row) : nowhere;
        // A gap lies before the row it is at, a range change starts with it.
        const bool gapFirst = gapAt <= changeAt;
        const uint64_t before = gapFirst ? gapAt : changeAt;
        if (before > done) {
            if (!storeRows(rowsFrom(done), before - done)) {
                return false;
            }
            done = before;
        }
        if (recordingComplete()) {
            // Later places are not part of the recording.
            return true;
        }
        if (gapFirst) {
            handleDataGap(gaps[g++]);
            if (isStopRequested() && writeFailureReported) {
                return false;
            }
        } else if (!applyRangeChange(changes[k++])) {
            return false;
        }
    }
    return storeRows(rowsFrom(done), count - done);
}

void DataWriterConsumer::takeRangeChanges(uint64_t endRow, std::vector<RangeChange>& out)
{
    if (rangesFollowMarks) {
        // The ranges the view passed on only name the marked resolutions.
        {
            std::lock_guard<std::mutex> locker(rangeNoteMutex);
            for (const RangeNote& note : rangeNotes) {
                givenRanges[note.voltage ? 1 : 0].push_back(note.range);
            }
            rangeNotes.clear();
        }
        std::vector<RangeMark_t> marks;
        nextRangeMark = DeviceDataBuffer::takeRangeMarks(nextRangeMark, endRow, marks);
        for (const RangeMark_t& mark : marks) {
            RangeChange change;
            change.row = mark.row;
            change.fromMark = true;
            change.voltageResolution = mark.voltageResolution;
            change.currentResolution = mark.currentResolution;
            out.push_back(change);
        }
        return;
    }
    // Without marks, a range applies from the rows the ring had when the
    // view passed it on: the producer converted the rows after those with
    // it as well.
    std::lock_guard<std::mutex> locker(rangeNoteMutex);
    while (!rangeNotes.empty() && rangeNotes.front().row < endRow) {
        const RangeNote& note = rangeNotes.front();
        RangeChange change;
        change.row = note.row;
        change.voltage = note.voltage;
        change.range = note.range;
        out.push_back(change);
        rangeNotes.pop_front();
    }
}

namespace {

// Whether raw values read back alike under both ranges.
bool sameScale(const RangedMeasurement_t& a, const RangedMeasurement_t& b)
{
    return a.step == b.step && a.prefix == b.prefix && a.unit == b.unit;
}

} // namespace

RangedMeasurement_t DataWriterConsumer::rangeOf(
    bool voltage, double resolution, const RangedMeasurement_t& present)
{
    if (resolution == present.step) {
        return present;
    }
    const int k = voltage ? 1 : 0;
    // The ranges the view passed on come in the order the device took them:
    // the first one not yet matched that has this resolution.
    std::vector<RangedMeasurement_t>& given = givenRanges[k];
    for (std::size_t i = givenMatched[k]; i < given.size(); ++i) {
        if (given[i].step == resolution) {
            givenMatched[k] = i + 1;
            return given[i];
        }
    }
    // Not passed on yet: the device's range of that resolution. Ranges of
    // the same step in other units (200 pA and 200 nA) are told apart by
    // the unit of the present range.
    const RangedMeasurement_t* found = nullptr;
    for (const RangedMeasurement_t& range : deviceRanges[k]) {
        if (range.step != resolution) {
            continue;
        }
        if (found == nullptr || (range.prefix == present.prefix && range.unit == present.unit)) {
            found = &range;
        }
    }
    if (found != nullptr) {
        return *found;
    }
    qWarning() << "Recording: no range of the device has the resolution" << resolution
               << "; taken in the unit of the present range";
    RangedMeasurement_t range = present;
    range.step = resolution;
    return range;
}

bool DataWriterConsumer::beginNextChunk()
{
    openFailure = openFailedText();
    if (!openFiles()) {
        // The recording ends with the chunks before: the files of this one
        // that did open hold nothing and go.
        discardFiles();
        emit sigError(openFailure);
        setStopRequested();
        return false;
    }
    return beginRecording();
}

bool DataWriterConsumer::applyRangeChange(const RangeChange& change)
{
    RangedMeasurement_t newCurrent = currentRange;
    RangedMeasurement_t newVoltage = voltageRange;
    if (change.fromMark) {
        newCurrent = rangeOf(false, change.currentResolution, currentRange);
        newVoltage = rangeOf(true, change.voltageResolution, voltageRange);
    } else if (change.voltage) {
        newVoltage = change.range;
    } else {
        newCurrent = change.range;
    }
    const bool currentChanged = !sameScale(newCurrent, currentRange);
    const bool voltageChanged = !sameScale(newVoltage, voltageRange);
    if (!currentChanged && !voltageChanged) {
        return true;
    }
    const bool split = currentChanged || (voltageChanged && keepsVoltage());
    const bool fileFull = fileRowLimit >= 0 && writtenRows >= fileRowLimit;
    if (!split || fileFull) {
        // Nothing in the files changes its meaning; the next chunk's headers
        // carry the new ranges.
        currentRange = newCurrent;
        voltageRange = newVoltage;
        return true;
    }
    if (writtenRows == 0) {
        // No row of the old ranges in the files: only the headers change.
        currentRange = newCurrent;
        voltageRange = newVoltage;
        return rewriteHeaders();
    }
    qInfo() << "Recording: the ranges changed after sample" << recordedRows.load()
            << "; the recording goes on in a new chunk";
    // The new files take what is left of this chunk: the chunk and record
    // limits stay where they were.
    const int64_t fileRowsLeft = fileRowLimit >= 0 ? fileRowLimit - writtenRows : -1;
    const bool more = moreChunks;
    const int64_t rowsLeft = recordRowsLeft;
    chunkSwitch = true;
    if (!endRecording()) {
        return false;
    }
    currentRange = newCurrent;
    voltageRange = newVoltage;
    if (!beginNextChunk()) {
        return false;
    }
    fileRowLimit = fileRowsLeft;
    moreChunks = more;
    recordRowsLeft = rowsLeft;
    return true;
}

bool DataWriterConsumer::rewriteHeaders()
{
    return true;
}

bool DataWriterConsumer::keepsVoltage() const
{
    return true;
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
