#include "pipeline/AbfFile.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>
#include <QVersionNumber>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#endif

// Samples are written as they are in memory: 16-bit values in the file's
// little-endian order.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "samples are written in host byte order");

namespace {

// Little-endian stores into a byte image.
void putU8(uint8_t* image, int at, uint8_t value)
{
    image[at] = value;
}

void putI16(uint8_t* image, int at, int16_t value)
{
    qToLittleEndian<qint16>(value, image + at);
}

void putU32(uint8_t* image, int at, uint32_t value)
{
    qToLittleEndian<quint32>(value, image + at);
}

void putI32(uint8_t* image, int at, int32_t value)
{
    qToLittleEndian<qint32>(value, image + at);
}

void putI64(uint8_t* image, int at, int64_t value)
{
    qToLittleEndian<qint64>(value, image + at);
}

void putF32(uint8_t* image, int at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(image, at, bits);
}

// A zero-ended text; the caller leaves room for it.
void putText(uint8_t* image, int at, const QByteArray& text)
{
    std::memcpy(image + at, text.constData(), static_cast<size_t>(text.size()));
    image[at + text.size()] = 0;
}

uint32_t getU32(const uint8_t* image, int at)
{
    return qFromLittleEndian<quint32>(image + at);
}

int64_t getI64(const uint8_t* image, int at)
{
    return qFromLittleEndian<qint64>(image + at);
}

int blocksFor(int64_t bytes)
{
    return static_cast<int>((bytes + AbfFile::blockSize - 1) / AbfFile::blockSize);
}

// The unit of a range as its prefix text followed by its unit ("pA", "mV").
// A range without prefix gives the bare unit: readers take the text as the
// unit name, and a leading blank would make it a different unit.
QString unitText(const RangedMeasurement_t& range)
{
    QString prefix;
    if (range.prefix >= 0 && range.prefix < UnitPrefixesNum && range.prefix != PrefixNone) {
        prefix = QString::fromStdString(UnitPrefixes[range.prefix]);
    }
    return prefix + QString::fromStdString(range.unit);
}

// Value of one raw step: a sample reads back as raw value x resolution in the
// unit of its range (with an ADC range of 1.0 over 32768 steps).
float instrumentScaleFactor(const RangedMeasurement_t& range)
{
    return static_cast<float>(1.0 / (range.step * 32768.0));
}

// File information.
constexpr int fiSignature = 0;
constexpr int fiVersion = 4;
constexpr int fiInfoSize = 8;
constexpr int fiStartDate = 16;
constexpr int fiStartTimeMs = 20;
constexpr int fiFileType = 28;
constexpr int fiSimultaneousScan = 32;
constexpr int fiGuid = 40;
constexpr int fiCreatorVersion = 56;
constexpr int fiCreatorNameIndex = 60;

// Protocol.
constexpr int prOperationMode = 0;
constexpr int prAdcSequenceInterval = 2;
constexpr int prSynchTimeUnit = 14;
constexpr int prNumberOfTrials = 38;
constexpr int prAdcRange = 110;

// ADC entry.
constexpr int adNum = 0;
constexpr int adInstrumentScaleFactor = 40;
constexpr int adNameIndex = 74;
constexpr int adUnitsIndex = 78;

// DAC entry.
constexpr int daNum = 0;
constexpr int daNameIndex = 24;
constexpr int daUnitsIndex = 28;

// Strings block header.
constexpr int stCount = 8;
constexpr int stLongest = 12;
constexpr int stBytes = 16;

// Scope configuration.
constexpr int scRate = 48;
constexpr int scFirstName = 104;
constexpr int scTraces = 116;
constexpr int scTraceStride = 34;
constexpr int scSecondName = 138;
constexpr int scTraceCount = 650;

} // namespace

AbfFile::AbfFile()
{
    for (int e = 0; e < adcEntries; ++e) {
        putI16(adc.data(), e * adcEntrySize + adNum, -1);
    }
    for (int e = 0; e < dacEntries; ++e) {
        putI16(dac.data(), e * dacEntrySize + daNum, -1);
    }
}

AbfFile::~AbfFile()
{
    closeFile();
}

int AbfFile::openFile(const QString& name, QIODevice::OpenMode mode)
{
    if (!name.isEmpty()) {
        fileName = name;
    }
    if (fileName.isEmpty()) {
        return NoName;
    }
    file.setFileName(fileName);
    // Unbuffered: every write reaches the operating system at once, so write
    // errors surface at the call that caused them.
    if (!file.open(mode | QIODevice::Unbuffered)) {
        lastError = file.errorString();
        fileName.clear();
        return NotOpen;
    }
    handle = file.handle();
    const QByteArray zeros(4 * blockSize, '\0');
    const int written = writeAt(0, zeros.constData(), zeros.size());
    if (written != Ok) {
        closeFile();
        return written;
    }
    return Ok;
}

int AbfFile::closeFile()
{
    if (!file.isOpen()) {
        return NotOpen;
    }
    // Headers still kept: the file then reads as a recording of no samples.
    writeKeptHeaders();
    file.close();
    handle = -1;
    return Ok;
}

bool AbfFile::isOpen() const
{
    return handle >= 0;
}

QString AbfFile::getFileName() const
{
    return fileName;
}

QString AbfFile::errorString() const
{
    return lastError;
}

int AbfFile::writeHeaders(const HeaderSettings& settings)
{
    const int built = buildHeaders(settings);
    if (built != Ok) {
        return built;
    }
    return writeKeptHeaders();
}

int AbfFile::buildHeaders(const HeaderSettings& settings)
{
    if (!file.isOpen()) {
        return NotOpen;
    }

    // File information, with an empty strings block.
    initFileInfo();
    initStrings();
    fillFileInfo(settings);

    // The sections, each from the block after the one before.
    uint32_t block = 1;
    fillProtocol(settings, block);
    const SignalStrings names = appendSignalStrings(settings);
    fillAdcSection(settings, names, block);
    fillDacSection(names, block);

    initStatsRegionDefaults();
    setSection(statsRegionSectionAt, block, statsRegionSize, 1);
    block += 1;

    setSection(stringsSectionAt, block, static_cast<uint32_t>(stringsBytes), stringsCount);
    block += static_cast<uint32_t>(blocksFor(stringsBytes));

    fillScope(settings, block);

    setSection(dataSectionAt, block, 2, 0);
    // Tags mark places among the samples and are written after them; those
    // placed before headers written again (a file of no samples yet, whose
    // range changed) stay.
    setSection(tagSectionAt, 0, tagSize, 0);
    headersKept = true;
    return Ok;
}

int AbfFile::writeKeptHeaders()
{
    if (!file.isOpen()) {
        return NotOpen;
    }
    if (!headersKept) {
        return Ok;
    }
    const int result = writeHeaderImage(nullptr, 0);
    if (result == Ok) {
        headersKept = false;
    }
    return result;
}

void AbfFile::fillFileInfo(const HeaderSettings& settings)
{
    // The start: date, time of day, and a new GUID.
#if defined(Q_OS_UNIX)
    // The local time as the library's clock and zone give it to the date
    // and time classes, without their reading the zone anew (one look at
    // the zone's file each, three a file): a recorder of hundreds of files
    // reads it once per chunk instead (::tzset).
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    const time_t seconds = clock.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    putU32(fileInfo.data(), fiStartDate,
        static_cast<uint32_t>(
            (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday));
    putU32(fileInfo.data(), fiStartTimeMs,
        static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000
            + static_cast<int>(clock.tv_nsec / 1000000)));
#else
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    putU32(fileInfo.data(), fiStartDate,
        static_cast<uint32_t>(date.year() * 10000 + date.month() * 100 + date.day()));
    putU32(
        fileInfo.data(), fiStartTimeMs, static_cast<uint32_t>(now.time().msecsSinceStartOfDay()));
#endif
    // A random (version 4) UUID, laid out as QUuid::createUuid lays it out,
    // from the program's generator (seeded once from the system's source)
    // instead of the system's source itself, whose draws took a few
    // microseconds a file: a recorder begins hundreds of files at once.
    quint32 random[4];
    QRandomGenerator::global()->fillRange(random);
    uchar tail[8];
    qToLittleEndian<quint32>(random[2], tail);
    qToLittleEndian<quint32>(random[3], tail + 4);
    // The variant (RFC 4122) and the version (random) bits.
    tail[0] = static_cast<uchar>((tail[0] & 0x3F) | 0x80);
    const QUuid guid(random[0], static_cast<ushort>(random[1] & 0xFFFF),
        static_cast<ushort>(((random[1] >> 16) & 0x0FFF) | 0x4000), tail[0], tail[1], tail[2],
        tail[3], tail[4], tail[5], tail[6], tail[7]);
    putU32(fileInfo.data(), fiGuid, guid.data1);
    qToLittleEndian<quint16>(guid.data2, fileInfo.data() + fiGuid + 4);
    qToLittleEndian<quint16>(guid.data3, fileInfo.data() + fiGuid + 6);
    std::memcpy(fileInfo.data() + fiGuid + 8, guid.data4, 8);

    // The creator: the program's version and name (the first string).
    const QVersionNumber version = QVersionNumber::fromString(settings.programVersion);
    const uint32_t creatorVersion = (static_cast<uint32_t>(version.majorVersion() & 0xFF) << 24)
        | (static_cast<uint32_t>(version.minorVersion() & 0xFF) << 16)
        | (static_cast<uint32_t>(version.microVersion() & 0xFF) << 8);
    putU32(fileInfo.data(), fiCreatorVersion, creatorVersion);
    appendString(QString(settings.programName).remove(QLatin1Char(' ')));
    putU32(fileInfo.data(), fiCreatorNameIndex, static_cast<uint32_t>(getStringsCount()));
}

void AbfFile::fillProtocol(const HeaderSettings& settings, uint32_t& block)
{
    // Gap-free, one sample interval.
    initProtocolDefaults();
    setSection(protocolSectionAt, block, protocolSize, 1);
    block += 1;
    putI16(protocol.data(), prOperationMode, 3);
    putF32(protocol.data(), prSynchTimeUnit, 0.0f);
    putI32(protocol.data(), prNumberOfTrials, 0);
    putF32(protocol.data(), prAdcSequenceInterval, static_cast<float>(settings.sampleInterval));
    putF32(protocol.data(), prAdcRange, 1.0f);
}

AbfFile::SignalStrings AbfFile::appendSignalStrings(const HeaderSettings& settings)
{
    const bool voltageFile = settings.variant == Variant::Voltage;
    const QString c = QString::number(settings.channel);
    appendString(QStringLiteral("(untitled)"));
    appendString((voltageFile ? QStringLiteral("V") : QStringLiteral("I")) + c);
    SignalStrings names;
    names.firstName = getStringsCount();
    appendString(unitText(voltageFile ? settings.voltageRange : settings.currentRange));
    names.firstUnit = getStringsCount();
    names.voltageName = names.firstName;
    names.voltageUnit = names.firstUnit;
    if (!voltageFile) {
        appendString(QStringLiteral("V") + c);
        names.voltageName = getStringsCount();
        appendString(unitText(settings.voltageRange));
        names.voltageUnit = getStringsCount();
    }
    return names;
}

void AbfFile::fillAdcSection(
    const HeaderSettings& settings, const SignalStrings& names, uint32_t& block)
{
    // The file's own signal first, the voltage second in a mixed file.
    const bool voltageFile = settings.variant == Variant::Voltage;
    const int adcCount = settings.variant == Variant::Mixed ? 2 : 1;
    setSection(adcSectionAt, block, adcEntrySize, adcCount);
    block += static_cast<uint32_t>(blocksFor(int64_t{adcEntrySize} * adcCount));
    for (int e = 0; e < adcCount; ++e) {
        initAdcDefaults(e);
        uint8_t* entry = adc.data() + e * adcEntrySize;
        const bool voltageEntry = voltageFile || e == 1;
        putF32(entry, adInstrumentScaleFactor,
            instrumentScaleFactor(voltageEntry ? settings.voltageRange : settings.currentRange));
        putI32(entry, adNameIndex, e == 0 ? names.firstName : names.voltageName);
        putI32(entry, adUnitsIndex, e == 0 ? names.firstUnit : names.voltageUnit);
    }
}

void AbfFile::fillDacSection(const SignalStrings& names, uint32_t& block)
{
    // All alike, named after the voltage.
    setSection(dacSectionAt, block, dacEntrySize, dacEntries);
    block += 4;
    for (int e = 0; e < dacEntries; ++e) {
        initDacDefaults(e);
        uint8_t* entry = dac.data() + e * dacEntrySize;
        putI32(entry, daNameIndex, names.voltageName);
        putI32(entry, daUnitsIndex, names.voltageUnit);
    }
}

void AbfFile::fillScope(const HeaderSettings& settings, uint32_t& block)
{
    const QString c = QString::number(settings.channel);
    initScopeDefaults();
    const int traces = settings.variant == Variant::Mixed ? 2 : 1;
    putF32(scope.data(), scRate, static_cast<float>(settings.samplingRate));
    putText(scope.data(), scFirstName, (QStringLiteral("I") + c).toLatin1());
    for (int t = 0; t < traces; ++t) {
        const int at = scTraces + scTraceStride * t;
        putI32(scope.data(), at, t);
        putU32(scope.data(), at + 4, 0x000100FFu);
        putI16(scope.data(), at + 8, 0);
        putF32(scope.data(), at + 10, 0.2f);
        putF32(scope.data(), at + 14, 1.0f);
        putF32(scope.data(), at + 18, 0.0f);
    }
    putText(scope.data(), scSecondName, (QStringLiteral("V") + c).toLatin1());
    putI16(scope.data(), scTraceCount, static_cast<int16_t>(traces));
    setSection(scopeSectionAt, block, scopeSize, 1);
    block += 2;
}

int AbfFile::writeHeaderImage(const void* samples, qint64 sampleBytes)
{
    // Every section at its block, in one write: from here on the file reads
    // as a recording of no samples. The bytes between the sections are
    // zeros, as in a file written section by section, and the image ends
    // where the last section ends. A recorder opens hundreds of files at
    // once; one call per file instead of one per section. The strings go
    // as their whole block, whatever part of it is used.
    fillStringsHeader();
    struct Part {
        int descriptorAt;
        const uint8_t* image;
        qint64 size;
        bool wholeBlock;
    };
    const Part parts[] = {
        {protocolSectionAt, protocol.data(), protocolSize, false},
        {adcSectionAt, adc.data(), static_cast<qint64>(adc.size()), false},
        {dacSectionAt, dac.data(), static_cast<qint64>(dac.size()), false},
        {statsRegionSectionAt, statsRegion.data(), statsRegionSize, false},
        {stringsSectionAt, strings.data(), stringsBlockSize, true},
        {scopeSectionAt, scope.data(), scopeSize, false},
    };
    // On the stack: hundreds of files are begun at once, and a fresh heap
    // buffer for each would cost page faults.
    std::array<uint8_t, headerBlocks * blockSize> image{};
    std::memcpy(image.data(), fileInfo.data(), fileInfoSize);
    std::size_t end = fileInfoSize;
    for (const Part& part : parts) {
        const Section s = section(part.descriptorAt);
        const qint64 bytes = part.wholeBlock
            ? part.size
            : std::min<qint64>(qint64{s.bytes} * s.entries, part.size);
        const std::size_t at = std::size_t{s.blockIndex} * blockSize;
        if (bytes <= 0 || at + static_cast<std::size_t>(bytes) > image.size()) {
            continue;
        }
        std::memcpy(image.data() + at, part.image, static_cast<std::size_t>(bytes));
        end = std::max(end, at + static_cast<std::size_t>(bytes));
    }
    if (sampleBytes <= 0) {
        return writeAt(0, image.data(), static_cast<qint64>(end));
    }
    // The first samples at the data block, right after the image: the
    // bytes from the image's end to there are zeros, as the file would read
    // with the samples written after the image.
    const std::size_t dataAt = std::size_t{section(dataSectionAt).blockIndex} * blockSize;
    if (dataAt >= end && dataAt <= image.size()) {
        return writeAt(0, image.data(), static_cast<qint64>(dataAt), samples, sampleBytes);
    }
    const int result = writeAt(0, image.data(), static_cast<qint64>(end));
    return result != Ok ? result : writeAt(static_cast<qint64>(dataAt), samples, sampleBytes);
}

int AbfFile::appendData(const void* samples, int bytesPerSample, int64_t count)
{
    if (!isOpen()) {
        return NotOpen;
    }
    const Section data = section(dataSectionAt);
    if (data.blockIndex == 0) {
        return NoBlock;
    }
    const qint64 bytes = qint64{bytesPerSample} * count;
    int result = Ok;
    if (headersKept) {
        // The headers and the first samples in one write; the headers count
        // none of them yet, as when written before them.
        result = writeHeaderImage(samples, bytes);
        if (result == Ok) {
            headersKept = false;
        }
    } else {
        result = writeAt(nextDataByte(bytesPerSample), samples, bytes);
    }
    if (result != Ok) {
        return result;
    }
    setEntries(dataSectionAt, data.entries + count);
    return Ok;
}

void AbfFile::askForAppend() const
{
    __builtin_prefetch(&handle);
    __builtin_prefetch(&headersKept);
    __builtin_prefetch(fileInfo.data() + dataSectionAt);
}

int64_t AbfFile::getDataEntries() const
{
    return section(dataSectionAt).entries;
}

int64_t AbfFile::nextDataByte(int bytesPerSample) const
{
    const Section data = section(dataSectionAt);
    if (data.blockIndex == 0) {
        return 0;
    }
    return int64_t{data.blockIndex} * blockSize + int64_t{bytesPerSample} * data.entries;
}

void AbfFile::addTag(int64_t position, const QString& comment)
{
    std::array<uint8_t, tagSize> tag{};
    // lTagTime: a 32-bit count; a file never holds more values than that.
    putI32(tag.data(), 0,
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(position, 0), INT32_MAX)));
    // sComment, at most one byte short of the field so that it always ends
    // with a zero.
    const QByteArray text = comment.toLatin1().left(tagCommentSize - 1);
    std::memcpy(tag.data() + 4, text.constData(), static_cast<size_t>(text.size()));
    putI16(tag.data(), 60, 1); // nTagType: a comment tag
    tags.push_back(tag);
}

int AbfFile::getTagsCount() const
{
    return static_cast<int>(tags.size());
}

int AbfFile::writeTagSection()
{
    if (!file.isOpen()) {
        return NotOpen;
    }
    const int kept = writeKeptHeaders();
    if (kept != Ok) {
        return kept;
    }
    if (tags.empty()) {
        return Ok;
    }
    const Section data = section(dataSectionAt);
    if (data.blockIndex == 0) {
        return NoBlock;
    }
    // The first whole block after the samples.
    const int64_t dataEnd
        = int64_t{data.blockIndex} * blockSize + int64_t{data.bytes} * data.entries;
    const uint32_t block = static_cast<uint32_t>(blocksFor(dataEnd));
    QByteArray bytes;
    bytes.reserve(static_cast<int>(tags.size()) * tagSize);
    for (const auto& tag : tags) {
        bytes.append(reinterpret_cast<const char*>(tag.data()), tagSize);
    }
    const int result = writeAt(qint64{block} * blockSize, bytes.constData(), bytes.size());
    if (result != Ok) {
        return result;
    }
    setSection(tagSectionAt, block, tagSize, static_cast<int64_t>(tags.size()));
    return Ok;
}

int AbfFile::appendString(const QString& text)
{
    const int room = stringsBlockSize - stringsBytes; // bytes left, zero byte included
    if (room < 1) {
        return StringsFull;
    }
    QByteArray bytes = text.toLatin1();
    bytes.truncate(std::min(bytes.size(), room - 1));
    putText(strings.data(), stringsBytes, bytes);
    longestString = std::max(longestString, static_cast<int>(bytes.size()));
    stringsBytes += bytes.size() + 1;
    stringsCount += 1;
    return Ok;
}

int AbfFile::getStringsCount() const
{
    return stringsCount;
}

int AbfFile::getStringsBytes() const
{
    return stringsBytes;
}

int AbfFile::writeFileInfo()
{
    if (!file.isOpen()) {
        return NotOpen;
    }
    if (headersKept) {
        // The whole image holds the file information as it is now.
        return writeKeptHeaders();
    }
    return writeAt(0, fileInfo.data(), fileInfoSize);
}

int AbfFile::writeSampleCount()
{
    if (!file.isOpen()) {
        return NotOpen;
    }
    if (section(dataSectionAt).blockIndex == 0) {
        return NoBlock;
    }
    if (headersKept) {
        return writeKeptHeaders();
    }
    constexpr int countAt = dataSectionAt + 8;
    return writeAt(countAt, fileInfo.data() + countAt, 8);
}

int AbfFile::writeProtocolSection()
{
    return writeSection(protocolSectionAt, protocol.data(), protocolSize);
}

int AbfFile::writeFileInfoAndProtocol()
{
    if (!file.isOpen()) {
        return NotOpen;
    }
    static_assert(fileInfoSize == blockSize, "the protocol's block follows the file information");
    if (headersKept) {
        return writeKeptHeaders();
    }
    const Section p = section(protocolSectionAt);
    if (p.blockIndex != 1 || int64_t{p.bytes} * p.entries != protocolSize) {
        const int info = writeFileInfo();
        return info != Ok ? info : writeProtocolSection();
    }
    std::array<uint8_t, fileInfoSize + protocolSize> both;
    std::memcpy(both.data(), fileInfo.data(), fileInfoSize);
    std::memcpy(both.data() + fileInfoSize, protocol.data(), protocolSize);
    return writeAt(0, both.data(), static_cast<qint64>(both.size()));
}

int AbfFile::writeAdcSection()
{
    return writeSection(adcSectionAt, adc.data(), static_cast<qint64>(adc.size()));
}

int AbfFile::writeDacSection()
{
    return writeSection(dacSectionAt, dac.data(), static_cast<qint64>(dac.size()));
}

int AbfFile::writeStatsRegionSection()
{
    return writeSection(statsRegionSectionAt, statsRegion.data(), statsRegionSize);
}

void AbfFile::fillStringsHeader()
{
    putU32(strings.data(), stCount, static_cast<uint32_t>(stringsCount));
    putU32(strings.data(), stLongest, static_cast<uint32_t>(longestString));
    putU32(strings.data(), stBytes, static_cast<uint32_t>(stringsBytes - stringsHeaderSize));
}

int AbfFile::writeStringsSection()
{
    fillStringsHeader();
    if (!file.isOpen()) {
        return NotOpen;
    }
    const Section s = section(stringsSectionAt);
    if (s.blockIndex == 0) {
        return NoBlock;
    }
    if (headersKept) {
        return writeKeptHeaders();
    }
    // The whole block, whatever part of it is used.
    return writeAt(qint64{s.blockIndex} * blockSize, strings.data(), stringsBlockSize);
}

int AbfFile::writeScopeSection()
{
    return writeSection(scopeSectionAt, scope.data(), scopeSize);
}

void AbfFile::initFileInfo()
{
    fileInfo.fill(0);
    std::memcpy(fileInfo.data() + fiSignature, "ABF2", 4);
    putU32(fileInfo.data(), fiVersion, 0x02060000u);
    putU32(fileInfo.data(), fiInfoSize, fileInfoSize);
    putI16(fileInfo.data(), fiFileType, 1);
    putI16(fileInfo.data(), fiSimultaneousScan, 1);
}

void AbfFile::initProtocolDefaults()
{
    uint8_t* p = protocol.data();
    protocol.fill(0);
    putI16(p, 0, 3); // nOperationMode: gap-free
    putU32(p, 10, 1); // uFileCompressionRatio
    putI32(p, 22, 512); // lNumSamplesPerEpisode
    putI32(p, 26, 16); // lPreTriggerSamples
    putI32(p, 30, 1); // lEpisodesPerRun
    putI32(p, 34, 1); // lRunsPerTrial
    putI32(p, 38, 0); // lNumberOfTrials
    putI16(p, 78, 1); // nAutoTriggerStrategy
    putI32(p, 86, 16384); // lSamplesPerTrace
    putF32(p, 100, 1.0f); // fStatisticsPeriod
    putI32(p, 104, 5); // lStatisticsMeasurements
    putF32(p, 110, 1.0f); // fADCRange
    putF32(p, 114, 1.0f); // fDACRange
    putI32(p, 118, 32768); // lADCResolution
    putI32(p, 122, 32768); // lDACResolution
    putI16(p, 126, 2); // nExperimentType
    putI16(p, 136, 1); // nAutoAnalyseEnable
    putI16(p, 150, 1); // nDigitalTrainActiveLogic
    putI16(p, 156, 64); // nLevelHysteresis
    putI32(p, 158, 1); // lTimeHysteresis
    putF32(p, 166, 0.1f); // fAverageWeighting
    putI16(p, 172, -1); // nTrialTriggerSource
    putI16(p, 176, 2); // nExternalTagType
    putI16(p, 198, 16); // nDigitizerADCs
    putI16(p, 200, 4); // nDigitizerDACs
    putI16(p, 202, 16); // nDigitizerTotalDigitalOuts
    putI16(p, 204, 8); // nDigitizerSynchDigitalOuts
    putI16(p, 206, 1); // nDigitizerType
}

void AbfFile::initAdcDefaults(int entry)
{
    uint8_t* a = adc.data() + entry * adcEntrySize;
    std::memset(a, 0, adcEntrySize);
    putI16(a, 0, static_cast<int16_t>(entry)); // nADCNum
    putF32(a, 6, 1.0f); // fTelegraphAdditGain
    putF32(a, 10, 100000.0f); // fTelegraphFilter
    putI16(a, 24, static_cast<int16_t>(entry)); // nADCPtoLChannelMap
    putF32(a, 28, 1.0f); // fADCProgrammableGain
    putF32(a, 32, 1.0f); // fADCDisplayAmplification
    putF32(a, 48, 1.0f); // fSignalGain
    putF32(a, 56, 100000.0f); // fSignalLowpassFilter
    putF32(a, 66, 100000.0f); // fPostProcessLowpassFilter
}

void AbfFile::initDacDefaults(int entry)
{
    uint8_t* d = dac.data() + entry * dacEntrySize;
    std::memset(d, 0, dacEntrySize);
    putI16(d, 0, static_cast<int16_t>(entry)); // nDACNum
    putF32(d, 8, 20.0f); // fDACScaleFactor
    putF32(d, 16, 1.0f); // fDACCalibrationFactor
    putF32(d, 46, 1.0f); // fDACFileScale
    putF32(d, 82, 10.0f); // fPostTrainPeriod
    putI16(d, 94, 1); // nPNPolarity
    putI16(d, 104, 4); // nPNNumPulses
    putF32(d, 106, 100.0f); // fPNSettlingTime
    putF32(d, 122, 100.0f); // fMembTestPreSettlingTimeMS
    putF32(d, 126, 100.0f); // fMembTestPostSettlingTimeMS
}

void AbfFile::initStatsRegionDefaults()
{
    uint8_t* s = statsRegion.data();
    statsRegion.fill(0);
    putI16(s, 4, 1); // nStatsActiveChannels
    putI16(s, 6, 1); // nStatsSearchRegionFlags
    putI16(s, 10, 1); // nStatsSmoothing
    putI16(s, 14, -3); // nStatsBaseline
    putI32(s, 24, 3); // lStatsMeasurements
    putI16(s, 36, 10); // nRiseBottomPercentile
    putI16(s, 38, 90); // nRiseTopPercentile
    putI16(s, 40, 10); // nDecayBottomPercentile
    putI16(s, 42, 90); // nDecayTopPercentile
    putI16(s, 44, -2); // nStatsSearchMode
    putI16(s, 46, -1); // nStatsSearchDAC
    putI16(s, 48, -1); // nStatsBaselineDAC
}

void AbfFile::initScopeDefaults()
{
    uint8_t* s = scope.data();
    scope.fill(0);
    putU32(s, 0, 8);
    putU32(s, 4, 0x00FFFFFFu);
    putU32(s, 8, 0x00C0C0C0u);
    putU32(s, 12, 8);
    putU32(s, 16, 255);
    putU32(s, 24, 255);
    putU32(s, 28, 0x00C0C0C0u);
    putU32(s, 36, 0x00F0F0F0u);
    putU32(s, 40, 0x00A0A0A0u);
    putI16(s, 52, 1);
    putU32(s, 64, 0x0190FFF5u);
    putI16(s, 68, 32);
    putText(s, 72, QByteArrayLiteral("Arial"));
    putI16(s, 648, 70);
    putU32(s, 652, 1);
    const uint32_t palette[9] = {0x00800000u, 0x80000000u, 0x80800000u, 0u, 0x00800080u,
        0x80000080u, 0x80800080u, 0x00FF0080u, 0x80000000u};
    for (int i = 0; i < 9; ++i) {
        putU32(s, 660 + 4 * i, palette[i]);
    }
    putI16(s, 696, 128);
    putU8(s, 768, 0);
}

void AbfFile::initStrings()
{
    strings.fill(0);
    std::memcpy(strings.data(), "SSCH", 4);
    putU32(strings.data(), 4, 1); // version
    stringsBytes = stringsHeaderSize;
    longestString = 0;
    stringsCount = 0;
}

AbfFile::Section AbfFile::section(int at) const
{
    Section s;
    s.blockIndex = getU32(fileInfo.data(), at);
    s.bytes = getU32(fileInfo.data(), at + 4);
    s.entries = getI64(fileInfo.data(), at + 8);
    return s;
}

void AbfFile::setSection(int at, uint32_t blockIndex, uint32_t bytes, int64_t entries)
{
    putU32(fileInfo.data(), at, blockIndex);
    putU32(fileInfo.data(), at + 4, bytes);
    putI64(fileInfo.data(), at + 8, entries);
}

void AbfFile::setEntries(int at, int64_t entries)
{
    putI64(fileInfo.data(), at + 8, entries);
}

int AbfFile::writeAt(qint64 pos, const void* data, qint64 size)
{
    const char* bytes = static_cast<const char*>(data);
#if defined(Q_OS_UNIX)
    // Every write names its place (positioned writes): refreshing a header
    // between two appends costs one call and no seeks. The file is
    // unbuffered, so nothing written through it is pending.
    const int fd = handle;
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, static_cast<std::size_t>(size), pos);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // Nothing taken and no reason given: as a full disk.
            lastError = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
            return WriteFailed;
        }
        bytes += written;
        pos += written;
        size -= written;
    }
#else
    if (file.pos() != pos && !file.seek(pos)) {
        lastError = file.errorString();
        return WriteFailed;
    }
    // A short write is followed by another for the rest, which then fails
    // with the reason (disk full, file too large).
    while (size > 0) {
        const qint64 written = file.write(bytes, size);
        if (written <= 0) {
            lastError = file.errorString();
            return WriteFailed;
        }
        bytes += written;
        size -= written;
    }
#endif
    return Ok;
}

int AbfFile::writeAt(
    qint64 pos, const void* first, qint64 firstSize, const void* second, qint64 secondSize)
{
#if defined(Q_OS_UNIX)
    // Both parts in one positioned write; what a short write leaves goes
    // in the next.
    iovec parts[2] = {{const_cast<void*>(first), static_cast<std::size_t>(firstSize)},
        {const_cast<void*>(second), static_cast<std::size_t>(secondSize)}};
    iovec* part = parts;
    int count = 2;
    while (count > 0) {
        const ssize_t written = ::pwritev(handle, part, count, pos);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            lastError = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
            return WriteFailed;
        }
        pos += written;
        std::size_t left = static_cast<std::size_t>(written);
        while (count > 0 && left >= part->iov_len) {
            left -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + left;
            part->iov_len -= left;
        }
    }
    return Ok;
#else
    const int result = writeAt(pos, first, firstSize);
    return result != Ok ? result : writeAt(pos + firstSize, second, secondSize);
#endif
}

int AbfFile::writeSection(int descriptorAt, const uint8_t* image, qint64 size)
{
    if (!file.isOpen()) {
        return NotOpen;
    }
    const Section s = section(descriptorAt);
    if (s.blockIndex == 0) {
        return NoBlock;
    }
    if (headersKept) {
        // The whole image holds this section as it is now.
        return writeKeptHeaders();
    }
    const qint64 bytes = std::min<qint64>(qint64{s.bytes} * s.entries, size);
    return writeAt(qint64{s.blockIndex} * blockSize, image, bytes);
}
