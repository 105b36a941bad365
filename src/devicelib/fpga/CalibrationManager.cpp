/*
 * Turns one device's calibration files into tables indexed by range and then by channel. The
 * constructor fixes the paths and fills the tables with neutral values, so a channel no file
 * covers still has a usable entry. loadCalibrations first checks the board mapping, and only if
 * that holds reads the files board by board, each board writing its own run of channel columns.
 * Files are read whole into memory and then consumed as streams, so the part readers must run in
 * the order in which their blocks stand in the file. Failures are recorded in loadingError, where
 * a later one replaces an earlier one, and loading goes on with the next part.
 */
#include "devicelib/fpga/CalibrationManager.h"

#include "devicelib/core/BoundedFileReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <system_error>
#include <utility>

namespace {

const char* const CalibrationFolderName = "TAVU_calib_folder";
const char* const MappingFileName = "boardMapping.csv";

// Splits a line on commas, keeping empty fields; a carriage return ending a
// field (a line written on Windows) is dropped.
std::vector<std::string> splitCsvLine(const std::string& line)
{
    // A line always gives at least one field: an empty line gives one empty field, and "a,,b"
    // gives "a", "" and "b". Callers therefore judge a line by its field count and leave empty
    // fields to the number parser.
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        std::string field
            = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!field.empty() && field.back() == '\r') {
            field.pop_back();
        }
        fields.push_back(std::move(field));
        if (comma == std::string::npos) {
            // The text after the last comma has been stored by now, so a line ending in a comma
            // yields a final empty field.
            return fields;
        }
        start = comma + 1;
    }
}

// Reads the decimal number a field starts with (blanks before it allowed,
// text after it ignored), with a decimal point whatever the locale.
bool parseNumber(const std::string& field, double& value)
{
    const char* p = field.data();
    const char* const end = field.data() + field.size();
    while (p != end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    // std::from_chars accepts a leading minus sign but not a plus sign, so the plus is stepped
    // over here.
    if (p != end && *p == '+') {
        ++p;
    }
    const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    // A number too large for a double sets ec and fails. The words "nan" and "inf" do parse, which
    // is why readValue tests for a finite value afterwards. "1.5 mV" gives 1.5.
    return r.ec == std::errc() && r.ptr != p;
}

// Whether value lies in the span of range r, when spans gives one. The
// limits come from the device's ranges, which are stated in their own
// prefix: a value written at a limit in base units may differ from it in
// the last bits, so a margin of a billionth of the span's magnitude is
// allowed.
bool withinSpan(const std::vector<CalibrationSpan_t>& spans, uint16_t r, double value)
{
    // Spans may hold fewer entries than the table has ranges, or none at all; a range past the end
    // is not bounded here.
    if (r >= spans.size()) {
        return true;
    }
    const CalibrationSpan_t& span = spans[r];
    // Scaled by the larger limit: a span of -10 to 10 gets a margin of 1e-8, so 10.000000001
    // passes and 10.001 does not. A span of 0 to 0 gets no margin.
    const double margin = 1e-9 * std::max(std::fabs(span.min), std::fabs(span.max));
    return value >= span.min - margin && value <= span.max + margin;
}

// The number formed by the decimal digits of a board label, in order
// ("Board-12a" is 12). Fails for a label without digits or a number beyond
// 32 bits.
bool boardNumber(const std::string& label, int32_t& number)
{
    // Held in 64 bits because the limit is tested only after a digit is added: at most ten times
    // the 32-bit maximum plus 9 can stand here, which does not overflow.
    int64_t n = 0;
    bool anyDigit = false;
    for (char c : label) {
        // Other characters are passed over and do not end the number, so digits in separate places
        // join: "B1-2" is 12.
        if (c < '0' || c > '9') {
            continue;
        }
        anyDigit = true;
        n = n * 10 + (c - '0');
        if (n > std::numeric_limits<int32_t>::max()) {
            return false;
        }
    }
    number = static_cast<int32_t>(n);
    return anyDigit;
}

// A folder or file name that stays inside the folder it is appended to: no
// separator of either system, and not a reference to the folder itself or
// its parent.
bool isPlainName(const std::string& name)
{
    // The explicit length 3 keeps the null character in the set; built from the literal alone, the
    // string would end before it. A null inside a name would cut the path short when it is handed
    // to the system as a C string. An empty name passes this test, so loadBoardMapping checks the
    // serial for emptiness separately.
    return name != "." && name != ".."
        && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

} // namespace

// The root ends in a separator, so callers append a folder name directly. An unset and an empty
// HOME are treated alike, since an empty one would yield a path starting at the file system's
// root.
std::string CalibrationManager::calibrationRoot()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return std::string();
    }
    std::string root(home);
    if (root.back() != '/') {
        root += '/';
    }
    return root + CalibrationFolderName + "/";
}

// Missing and refused are kept apart because loadCalibrationFiles treats them differently: a
// missing optional file is no error, while a refused one is an error for any file.
CalibrationManager::FileRead_t CalibrationManager::readFile(
    const std::string& path, std::string& text)
{
    // Whatever is not a regular file (FIFO, device, folder, also through a
    // symbolic link) counts as missing; opening never waits.
    switch (BoundedFileReader::read(path, MaxFileBytes, text)) {
    case BoundedFileReader::ReadOk:
        break;
    case BoundedFileReader::ReadMissing:
    case BoundedFileReader::ReadNotRegularFile:
        return FileReadMissing;
    case BoundedFileReader::ReadTooLarge:
    case BoundedFileReader::ReadFailed:
        return FileReadRefused;
    }
    std::size_t lineStart = 0;
    // Measures each line before any is split. Text ending in a newline brings lineStart to
    // text.size(), where find gives npos and the last, empty line ends the loop. A carriage return
    // counts towards the length.
    while (lineStart <= text.size()) {
        const std::size_t end = text.find('\n', lineStart);
        const std::size_t length = (end == std::string::npos ? text.size() : end) - lineStart;
        if (length > MaxLineBytes) {
            return FileReadRefused;
        }
        if (end == std::string::npos) {
            break;
        }
        lineStart = end + 1;
    }
    return FileReadOk;
}

// A board count of 0 is taken as 1, which also keeps the division defined. The division rounds
// down: 10 channels on 4 boards give 2 per board, and channels 8 and 9 belong to no board and keep
// their defaults. With fewer channels than boards the result is 0, which readCsvLines rejects when
// a block is read.
CalibrationManager::CalibrationManager(std::string serial, uint16_t channelsNum, uint16_t boardsNum,
    uint16_t vcCurrentRangesNum, uint16_t vcVoltageRangesNum, uint16_t ccVoltageRangesNum,
    uint16_t ccCurrentRangesNum)
    : deviceSerial(std::move(serial))
    , channelsNum(channelsNum)
    , boardsNum(std::max<uint16_t>(boardsNum, 1))
    , channelsPerBoard(static_cast<uint16_t>(channelsNum / std::max<uint16_t>(boardsNum, 1)))
    , vcCurrentRangesNum(vcCurrentRangesNum)
    , vcVoltageRangesNum(vcVoltageRangesNum)
    , ccVoltageRangesNum(ccVoltageRangesNum)
    , ccCurrentRangesNum(ccCurrentRangesNum)
{
    // HOME is looked up once, here. If it gives no root, both paths stay empty and
    // loadBoardMapping reports the folder as missing.
    const std::string root = calibrationRoot();
    if (!root.empty()) {
        calibrationFolder = root + deviceSerial + "/";
        mappingFilePath = calibrationFolder + MappingFileName;
    }
    // The member is named through this because the parameter hides it and may still be 0. Two
    // columns, label and base name, exist from the start.
    boardMapping.assign(this->boardsNum, std::vector<std::string>(2));
    initCalibrationTables();
}

void CalibrationManager::setValueLimits(CalibrationLimits_t valueLimits)
{
    limits = std::move(valueLimits);
}

CalibrationParams_t CalibrationManager::loadCalibrations(uint32_t& error)
{
    loadingError = Success;
    // When the mapping fails, no board file is opened: the flags stay as they were and the
    // returned record holds the constructor's defaults.
    if (loadBoardMapping()) {
        filesOkFlags = loadCalibrationFiles();
    }
    error = loadingError;
    return calibrationParams;
}

// Before a load the names are empty strings, one per board. After a failed mapping some rows may
// already hold what was read, because readCsvLines stores row by row.
std::vector<std::string> CalibrationManager::getCalibrationFileNames() const
{
    std::vector<std::string> names;
    names.reserve(boardMapping.size());
    for (const std::vector<std::string>& row : boardMapping) {
        names.push_back(row.size() > 1 ? row[1] : std::string());
    }
    return names;
}

std::vector<std::vector<bool>> CalibrationManager::getCalibrationFilesFlags() const
{
    return filesOkFlags;
}

std::string CalibrationManager::getCalibrationFolder() const
{
    return calibrationFolder;
}

std::string CalibrationManager::getMappingFilePath() const
{
    return mappingFilePath;
}

void CalibrationManager::initCalibrationTables()
{
    // Sized by channelsNum and not by boards times channelsPerBoard, so channels left over by the
    // rounded division have entries too. The part readers index these tables without checking, and
    // rely on this size.
    const auto fill = [this](Table& table, uint16_t rangesNum, const Measurement_t& value) {
        table.assign(rangesNum, std::vector<Measurement_t>(channelsNum, value));
    };
    const Measurement_t gain(1.0, PrefixNone, "");
    fill(calibrationParams.vcCurrentGains, vcCurrentRangesNum, gain);
    fill(calibrationParams.vcCurrentOffsets, vcCurrentRangesNum,
        Measurement_t(0.0, PrefixNone, "A"));
    fill(calibrationParams.vcVoltageGains, vcVoltageRangesNum, gain);
    fill(calibrationParams.vcVoltageOffsets, vcVoltageRangesNum,
        Measurement_t(0.0, PrefixNone, "V"));
    fill(calibrationParams.rsCalibration, vcCurrentRangesNum, Measurement_t(0.0, PrefixNone, "V"));
    fill(calibrationParams.shCalibration, vcCurrentRangesNum, Measurement_t(0.0, PrefixNone, "S"));
    fill(calibrationParams.ccVoltageGains, ccVoltageRangesNum, gain);
    fill(calibrationParams.ccVoltageOffsets, ccVoltageRangesNum,
        Measurement_t(0.0, PrefixNone, "V"));
    fill(calibrationParams.ccCurrentGains, ccCurrentRangesNum, gain);
    fill(calibrationParams.ccCurrentOffsets, ccCurrentRangesNum,
        Measurement_t(0.0, PrefixNone, "A"));
}

bool CalibrationManager::loadBoardMapping()
{
    // A serial that is not a plain folder name would take the files from
    // elsewhere; it is refused before anything on disk is looked at.
    if (calibrationFolder.empty() || deviceSerial.empty() || !isPlainName(deviceSerial)) {
        loadingError = calibrationFolder.empty() ? ErrorCalibrationDirMissing
                                                 : ErrorCalibrationMappingCorrupted;
        return false;
    }
    std::error_code ec;
    // The overload taking an error code answers false instead of throwing when the folder cannot
    // be examined, so that case is reported as a missing folder too.
    if (!std::filesystem::is_directory(calibrationFolder, ec)) {
        loadingError = ErrorCalibrationDirMissing;
        return false;
    }
    std::string text;
    const FileRead_t fileRead = readFile(mappingFilePath, text);
    if (fileRead == FileReadMissing) {
        loadingError = ErrorCalibrationMappingMissing;
        return false;
    }
    std::istringstream mappingFile(text);
    // The mapping has no heading line: its first line is board 1, and lines beyond boardsNum are
    // not read. readCsvLines leaves its own error code in loadingError, which the next assignment
    // replaces with the one for the mapping.
    if (fileRead != FileReadOk || !readCsvLines(mappingFile, boardMapping, boardsNum, 2)) {
        loadingError = ErrorCalibrationMappingCorrupted;
        return false;
    }
    // Base names become file names in the device's folder: one that would
    // lead out of it makes the mapping unusable.
    for (const std::vector<std::string>& row : boardMapping) {
        if (!isPlainName(row[1])) {
            loadingError = ErrorCalibrationMappingCorrupted;
            return false;
        }
    }
    for (uint16_t b = 0; b < boardsNum; ++b) {
        int32_t number = 0;
        // The boards are numbered 1, 2, ... in mapping order.
        if (!boardNumber(boardMapping[b][0], number) || number != b + 1) {
            loadingError = ErrorCalibrationMappingWrongNumbering;
            return false;
        }
    }
    return true;
}

std::vector<std::vector<bool>> CalibrationManager::loadCalibrationFiles()
{
    // Reads one file of a board into stream. A missing file sets
    // missingError (none for the optional files); a refused one counts as a
    // short block.
    std::string text;
    // The text buffer is shared by all calls; each stream gets its own copy through str(), so the
    // next file can overwrite the buffer.
    const auto open = [this, &text](const std::string& path, std::istringstream& stream,
                          ErrorCodes_t missingError) {
        const FileRead_t fileRead = readFile(path, text);
        if (fileRead == FileReadOk) {
            stream.str(text);
            return true;
        }
        if (fileRead == FileReadRefused) {
            loadingError = ErrorCalibrationMappingIncomplete;
        } else if (missingError != Success) {
            loadingError = missingError;
        }
        return false;
    };

    // flags[0] holds three entries per board and flags[1] one: board index 2 has its entries at
    // flags[0][6] to flags[0][8] and at flags[1][2]. Each push_back below must therefore run
    // whether or not its file was read, or later boards would shift.
    std::vector<std::vector<bool>> flags(2);
    for (uint16_t b = 0; b < boardsNum; ++b) {
        const std::string base = calibrationFolder + boardMapping[b][1];

        // Voltage-clamp current and voltage gains and offsets. A file is
        // taken whole or not at all.
        bool ok = false;
        std::istringstream main;
        if (open(base + ".csv", main, ErrorCalibrationFileMissing)) {
            skipLine(main);
            ok = loadVcCurrentCalibration(main, b) && loadVcVoltageCalibration(main, b);
        }
        if (!ok) {
            // Both pairs of tables are reset, because the current values may already be stored
            // when the voltage part fails.
            setDefaultGainOffsets(b, vcCurrentRangesNum, calibrationParams.vcCurrentGains,
                calibrationParams.vcCurrentOffsets, "A");
            setDefaultGainOffsets(b, vcVoltageRangesNum, calibrationParams.vcVoltageGains,
                calibrationParams.vcVoltageOffsets, "V");
        }
        flags[0].push_back(ok);

        // Access-resistance and shunt values: optional files.
        ok = false;
        std::istringstream rs;
        if (open(base + "_rs.csv", rs, Success)) {
            skipLine(rs);
            // No reset is needed here on failure: the file fills a single table, and
            // readValueBlocks restores that table's defaults itself.
            ok = loadRsCalibration(rs, b);
        }
        flags[0].push_back(ok);

        ok = false;
        std::istringstream sh;
        if (open(base + "_sh.csv", sh, Success)) {
            skipLine(sh);
            ok = loadShCalibration(sh, b);
        }
        flags[0].push_back(ok);

        // Current-clamp voltage and current gains and offsets.
        ok = false;
        std::istringstream cc;
        if (open(base + "_cc.csv", cc, ErrorCalibrationFileMissing)) {
            skipLine(cc);
            // Voltage blocks come first in this file, the reverse of the voltage-clamp file, so
            // the order of the calls matters.
            ok = loadCcVoltageCalibration(cc, b) && loadCcCurrentCalibration(cc, b);
        }
        if (!ok) {
            setDefaultGainOffsets(b, ccVoltageRangesNum, calibrationParams.ccVoltageGains,
                calibrationParams.ccVoltageOffsets, "V");
            setDefaultGainOffsets(b, ccCurrentRangesNum, calibrationParams.ccCurrentGains,
                calibrationParams.ccCurrentOffsets, "A");
        }
        flags[1].push_back(ok);
    }
    return flags;
}

bool CalibrationManager::loadVcCurrentCalibration(std::istream& stream, uint16_t boardIdx)
{
    return readGainOffsetBlocks(stream, boardIdx, vcCurrentRangesNum,
        calibrationParams.vcCurrentGains, calibrationParams.vcCurrentOffsets, "A",
        limits.vcCurrentGains, limits.vcCurrentOffsets);
}

bool CalibrationManager::loadVcVoltageCalibration(std::istream& stream, uint16_t boardIdx)
{
    return readGainOffsetBlocks(stream, boardIdx, vcVoltageRangesNum,
        calibrationParams.vcVoltageGains, calibrationParams.vcVoltageOffsets, "V",
        limits.vcVoltageGains, limits.vcVoltageOffsets);
}

bool CalibrationManager::loadCcVoltageCalibration(std::istream& stream, uint16_t boardIdx)
{
    return readGainOffsetBlocks(stream, boardIdx, ccVoltageRangesNum,
        calibrationParams.ccVoltageGains, calibrationParams.ccVoltageOffsets, "V",
        limits.ccVoltageGains, limits.ccVoltageOffsets);
}

bool CalibrationManager::loadCcCurrentCalibration(std::istream& stream, uint16_t boardIdx)
{
    return readGainOffsetBlocks(stream, boardIdx, ccCurrentRangesNum,
        calibrationParams.ccCurrentGains, calibrationParams.ccCurrentOffsets, "A",
        limits.ccCurrentGains, limits.ccCurrentOffsets);
}

bool CalibrationManager::loadRsCalibration(std::istream& stream, uint16_t boardIdx)
{
    return readValueBlocks(stream, boardIdx, vcCurrentRangesNum, calibrationParams.rsCalibration,
        "V", limits.rsCalibration);
}

bool CalibrationManager::loadShCalibration(std::istream& stream, uint16_t boardIdx)
{
    return readValueBlocks(stream, boardIdx, vcCurrentRangesNum, calibrationParams.shCalibration,
        "S", limits.shCalibration);
}

// Each range takes three lines. A block's numbers are gathered in local vectors and stored only
// once all of them are valid; ranges stored before a failing one are put back to their defaults.
// With no ranges nothing is read and the answer is true.
bool CalibrationManager::readGainOffsetBlocks(std::istream& stream, uint16_t boardIdx,
    uint16_t rangesNum, Table& gains, Table& offsets, const std::string& offsetUnit,
    const Spans& gainSpans, const Spans& offsetSpans)
{
    Grid lines;
    for (uint16_t r = 0; r < rangesNum; ++r) {
        skipLine(stream);
        bool ok = readCsvLines(stream, lines, 2, channelsPerBoard);
        std::vector<double> gainValues(channelsPerBoard);
        std::vector<double> offsetValues(channelsPerBoard);
        // Testing ok first keeps lines from being indexed after a failed read, when it may be
        // empty or hold the previous range's rows.
        for (uint16_t j = 0; ok && j < channelsPerBoard; ++j) {
            ok = readValue(lines[0][j], gainSpans, r, gainValues[j])
                && readValue(lines[1][j], offsetSpans, r, offsetValues[j]);
        }
        if (!ok) {
            setDefaultGainOffsets(boardIdx, rangesNum, gains, offsets, offsetUnit);
            return false;
        }
        for (uint16_t j = 0; j < channelsPerBoard; ++j) {
            // Channels are numbered board after board: with 4 channels per board, entry 1 of board
            // index 2 is channel 9.
            const std::size_t ch = static_cast<std::size_t>(boardIdx) * channelsPerBoard + j;
            gains[r][ch] = Measurement_t(gainValues[j], PrefixNone, "");
            offsets[r][ch] = Measurement_t(offsetValues[j], PrefixNone, offsetUnit);
        }
    }
    return true;
}

// Works like readGainOffsetBlocks with two lines per range and one table, including the return to
// defaults for the board's whole table when a later range fails.
bool CalibrationManager::readValueBlocks(std::istream& stream, uint16_t boardIdx,
    uint16_t rangesNum, Table& values, const std::string& unit, const Spans& spans)
{
    Grid lines;
    for (uint16_t r = 0; r < rangesNum; ++r) {
        skipLine(stream);
        bool ok = readCsvLines(stream, lines, 1, channelsPerBoard);
        std::vector<double> numbers(channelsPerBoard);
        for (uint16_t j = 0; ok && j < channelsPerBoard; ++j) {
            ok = readValue(lines[0][j], spans, r, numbers[j]);
        }
        if (!ok) {
            setDefaultValues(boardIdx, rangesNum, values, unit);
            return false;
        }
        for (uint16_t j = 0; j < channelsPerBoard; ++j) {
            values[r][static_cast<std::size_t>(boardIdx) * channelsPerBoard + j]
                = Measurement_t(numbers[j], PrefixNone, unit);
        }
    }
    return true;
}

bool CalibrationManager::readValue(
    const std::string& field, const Spans& spans, uint16_t r, double& value)
{
    // A field that is no number, or a number the device cannot hold (NaN
    // would reach the coder as an unspecified register value): the block
    // could not be read.
    if (!parseNumber(field, value) || !std::isfinite(value) || !withinSpan(spans, r, value)) {
        loadingError = ErrorCalibrationMappingIncomplete;
        return false;
    }
    return true;
}

// Writes the same neutral values as initCalibrationTables, but only in the columns of one board,
// so boards already loaded keep theirs.
void CalibrationManager::setDefaultGainOffsets(uint16_t boardIdx, uint16_t rangesNum, Table& gains,
    Table& offsets, const std::string& offsetUnit)
{
    for (uint16_t r = 0; r < rangesNum; ++r) {
        for (uint16_t j = 0; j < channelsPerBoard; ++j) {
            const std::size_t ch = static_cast<std::size_t>(boardIdx) * channelsPerBoard + j;
            gains[r][ch] = Measurement_t(1.0, PrefixNone, "");
            offsets[r][ch] = Measurement_t(0.0, PrefixNone, offsetUnit);
        }
    }
}

void CalibrationManager::setDefaultValues(
    uint16_t boardIdx, uint16_t rangesNum, Table& values, const std::string& unit)
{
    for (uint16_t r = 0; r < rangesNum; ++r) {
        for (uint16_t j = 0; j < channelsPerBoard; ++j) {
            values[r][static_cast<std::size_t>(boardIdx) * channelsPerBoard + j]
                = Measurement_t(0.0, PrefixNone, unit);
        }
    }
}

// Running out of input is not reported here; the stream stays failed, and the readCsvLines call
// that follows reports it.
void CalibrationManager::skipLine(std::istream& stream)
{
    std::string line;
    std::getline(stream, line);
}

bool CalibrationManager::readCsvLines(
    std::istream& stream, Grid& grid, uint16_t rowsNum, uint16_t fieldsNum)
{
    // Reached with no fields when the device has fewer channels than boards, as channelsPerBoard
    // is then 0.
    if (rowsNum == 0 || fieldsNum == 0) {
        loadingError = ErrorCalibrationLoadingFailed;
        return false;
    }
    // The grid only grows, so a caller can reuse it for block after block; rows beyond rowsNum
    // keep older content.
    if (grid.size() < rowsNum) {
        grid.resize(rowsNum);
    }
    std::string line;
    for (uint16_t r = 0; r < rowsNum; ++r) {
        if (!std::getline(stream, line)) {
            loadingError = ErrorCalibrationMappingIncomplete;
            return false;
        }
        std::vector<std::string> fields = splitCsvLine(line);
        if (fields.size() < fieldsNum) {
            loadingError = ErrorCalibrationMappingIncomplete;
            return false;
        }
        // Extra fields are dropped, so a trailing comma does no harm: for 4 channels "1,1,1,1,"
        // splits into five fields and the first four are kept.
        fields.resize(fieldsNum);
        grid[r] = std::move(fields);
    }
    return true;
}
