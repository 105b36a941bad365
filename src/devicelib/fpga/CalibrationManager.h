#ifndef TAVU_DEVICELIB_FPGA_CALIBRATIONMANAGER_H
#define TAVU_DEVICELIB_FPGA_CALIBRATIONMANAGER_H

#include "devicelib/core/CalibrationParams.h"
#include "devicelib/core/ErrorCodes.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Reads the calibration files of one FPGA-board device and answers one
// calibration record for the whole device, every entry that was not read
// holding its neutral default (gain 1, offset or value 0).
//
// Files live in a folder per device serial, $HOME/TAVU_calib_folder/<serial>/:
// "boardMapping.csv" names, for each board position, the board's label
// (its digits must number the boards 1, 2, ...) and the base name of its
// files; each board then has base + ".csv" (voltage-clamp current and
// voltage gains and offsets), base + "_rs.csv", base + "_sh.csv" and
// base + "_cc.csv" (current-clamp voltage and current gains and offsets).
// Files written on Windows read the same (a carriage return ending a field
// is dropped), and numbers are read with a decimal point whatever the
// process locale.
//
// The files come from outside the program, so they are read defensively:
// only regular files are read (a FIFO, a device or a folder counts as a
// missing file, and opening never waits), a file larger than MaxFileBytes
// or holding a line longer than MaxLineBytes is refused unread, and a value
// that is not finite, or lies outside the span the device can hold for its
// table and range (setValueLimits), fails its block like a field that is
// not a number.
//
// The values one table of a calibration record may take, per range: what
// the coder that encodes them can hold, in base units (the units of the
// files). A range without an entry is bounded only by being finite.
struct CalibrationSpan_t {
    double min = 0.0;
    double max = 0.0;
};

struct CalibrationLimits_t {
    std::vector<CalibrationSpan_t> vcCurrentGains;
    std::vector<CalibrationSpan_t> vcCurrentOffsets;
    std::vector<CalibrationSpan_t> vcVoltageGains;
    std::vector<CalibrationSpan_t> vcVoltageOffsets;
    std::vector<CalibrationSpan_t> rsCalibration;
    std::vector<CalibrationSpan_t> shCalibration;
    std::vector<CalibrationSpan_t> ccVoltageGains;
    std::vector<CalibrationSpan_t> ccVoltageOffsets;
    std::vector<CalibrationSpan_t> ccCurrentGains;
    std::vector<CalibrationSpan_t> ccCurrentOffsets;
};

// A manager serves one load: build it, call loadCalibrations, read the file
// names, flags, folder and mapping path, drop it.
class CalibrationManager {
public:
    // The largest file read, and the longest line in it.
    static constexpr std::size_t MaxFileBytes = 16u * 1024u * 1024u;
    static constexpr std::size_t MaxLineBytes = 1024u * 1024u;

    CalibrationManager(std::string serial, uint16_t channelsNum, uint16_t boardsNum,
        uint16_t vcCurrentRangesNum, uint16_t vcVoltageRangesNum, uint16_t ccVoltageRangesNum,
        uint16_t ccCurrentRangesNum);

    // Bounds the values of each table; without it values need only be
    // finite. Call before loadCalibrations.
    void setValueLimits(CalibrationLimits_t limits);

    // Reads the mapping and every board's files. error gets 0 or the last
    // failure met: ErrorCalibrationDirMissing, ErrorCalibrationMappingMissing
    // (also a mapping that is not a regular file),
    // ErrorCalibrationMappingCorrupted (also for a serial or a base name that
    // would lead out of the device's folder, and a mapping file too large or
    // with too long a line), ErrorCalibrationMappingWrongNumbering (nothing
    // else is read after these four); ErrorCalibrationMappingIncomplete (a
    // short or unreadable block, a value out of bounds, a file too large or
    // with too long a line), ErrorCalibrationFileMissing (a ".csv" or
    // "_cc.csv" file missing or not a regular file) and
    // ErrorCalibrationLoadingFailed (a device with fewer channels than
    // boards), after which loading goes on with the defaults for that file.
    CalibrationParams_t loadCalibrations(uint32_t& error);

    // The base name of every board's files, in board order.
    std::vector<std::string> getCalibrationFileNames() const;
    // Two vectors: per board the flags of its ".csv", "_rs.csv" and
    // "_sh.csv" files, then per board the flag of its "_cc.csv" file; a flag
    // is true when the file was read whole. Empty when the mapping failed.
    std::vector<std::vector<bool>> getCalibrationFilesFlags() const;
    // The device's folder, ending in a separator; empty when no home folder
    // is known.
    std::string getCalibrationFolder() const;
    std::string getMappingFilePath() const;

    // The folder that holds one calibration folder per device serial:
    // $HOME/TAVU_calib_folder/, or empty when HOME is not set.
    static std::string calibrationRoot();

private:
    using Table = std::vector<std::vector<Measurement_t>>;
    using Grid = std::vector<std::vector<std::string>>;
    using Spans = std::vector<CalibrationSpan_t>;

    // How a file was read: whole, not there (or not a regular file), or
    // refused (too large, a line too long, a read error).
    enum FileRead_t { FileReadOk, FileReadMissing, FileReadRefused };
    static FileRead_t readFile(const std::string& path, std::string& text);

    void initCalibrationTables();
    bool loadBoardMapping();
    std::vector<std::vector<bool>> loadCalibrationFiles();

    // The part readers: each reads its part of an open file for one board.
    bool loadVcCurrentCalibration(std::istream& stream, uint16_t boardIdx);
    bool loadVcVoltageCalibration(std::istream& stream, uint16_t boardIdx);
    bool loadCcVoltageCalibration(std::istream& stream, uint16_t boardIdx);
    bool loadCcCurrentCalibration(std::istream& stream, uint16_t boardIdx);
    bool loadRsCalibration(std::istream& stream, uint16_t boardIdx);
    bool loadShCalibration(std::istream& stream, uint16_t boardIdx);

    // rangesNum blocks of a skipped line, a gains line and an offsets line;
    // on the first failure the board's entries of both tables get their
    // defaults and the answer is false.
    bool readGainOffsetBlocks(std::istream& stream, uint16_t boardIdx, uint16_t rangesNum,
        Table& gains, Table& offsets, const std::string& offsetUnit, const Spans& gainSpans,
        const Spans& offsetSpans);
    // rangesNum blocks of a skipped line and a values line.
    bool readValueBlocks(std::istream& stream, uint16_t boardIdx, uint16_t rangesNum, Table& values,
        const std::string& unit, const Spans& spans);
    // Reads field as the value of range r of a table bounded by spans: a
    // finite number within the range's span. Sets
    // ErrorCalibrationMappingIncomplete when it is not.
    bool readValue(const std::string& field, const Spans& spans, uint16_t r, double& value);
    void setDefaultGainOffsets(uint16_t boardIdx, uint16_t rangesNum, Table& gains, Table& offsets,
        const std::string& offsetUnit);
    void setDefaultValues(
        uint16_t boardIdx, uint16_t rangesNum, Table& values, const std::string& unit);

    void skipLine(std::istream& stream);
    // Reads rowsNum lines into grid, keeping the first fieldsNum
    // comma-separated fields of each; fails (ErrorCalibrationMappingIncomplete)
    // on a missing line or a line with fewer fields, and
    // (ErrorCalibrationLoadingFailed) when asked for no rows or no fields.
    bool readCsvLines(std::istream& stream, Grid& grid, uint16_t rowsNum, uint16_t fieldsNum);

    ErrorCodes_t loadingError = Success;
    std::string deviceSerial;
    uint16_t channelsNum;
    uint16_t boardsNum;
    uint16_t channelsPerBoard;
    uint16_t vcCurrentRangesNum;
    uint16_t vcVoltageRangesNum;
    uint16_t ccVoltageRangesNum;
    uint16_t ccCurrentRangesNum;
    std::string calibrationFolder;
    std::string mappingFilePath;
    Grid boardMapping;
    std::vector<std::vector<bool>> filesOkFlags;
    CalibrationParams_t calibrationParams;
    CalibrationLimits_t limits;
};

#endif
