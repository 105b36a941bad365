/*
 * Runs CalibrationManager against calibration folders written under a temporary HOME and checks
 * the error code, tables, file names and per-file flags it reports. The files are generated from
 * fixtureValue, and expectRecord recomputes the same numbers from table, board, range and channel,
 * so a value in the wrong slot shows as a mismatch. The fixture shares two settings with its
 * helpers: eol must be set before files are written, and limits before load() runs. Most cases
 * write a complete device, damage one part, load it through a fresh manager and state which tables
 * still carry file values.
 */
#include "devicelib/fpga/CalibrationManager.h"

#include "support/DecimalCommaLocale.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The tables of a calibration record, numbered as the fixture files number
// their values.
enum Kind {
    // The order matters as well as the numbers: cases pick out groups of tables by comparison,
    // such as k < CcVoltageGain for the tables outside the current-clamp file and k >
    // VcVoltageOffset for those outside the main file.
    VcCurrentGain = 1,
    VcCurrentOffset,
    VcVoltageGain,
    VcVoltageOffset,
    Rs,
    Sh,
    CcVoltageGain,
    CcVoltageOffset,
    CcCurrentGain,
    CcCurrentOffset
};

// The device of most cases: 2 boards of 2 channels, 2 voltage-clamp current
// ranges, 1 voltage-clamp voltage range, 1 current-clamp voltage range, 2
// current-clamp current ranges.
constexpr uint16_t boards = 2;
// With 2 boards this gives 4 channels in all, and board b owns the entries from b * perBoard on.
constexpr uint16_t perBoard = 2;
constexpr uint16_t vcCurrentRanges = 2;
constexpr uint16_t vcVoltageRanges = 1;
constexpr uint16_t ccVoltageRanges = 1;
constexpr uint16_t ccCurrentRanges = 2;
const char* const serial = "SER-7";

// The value the fixtures write for a table, board, range and channel.
double fixtureValue(int kind, int board, int range, int channel)
{
    // Each argument has its own decimal digit, so values stay distinct while board, range and
    // channel are below 10: kind 3, board 1, range 0, channel 1 gives 3101.25. The quarter is
    // exact in binary and in two decimals, so a value survives being written as text and read
    // back, and can be compared with plain equality.
    return kind * 1000 + board * 100 + range * 10 + channel + 0.25;
}

// Ties a table's number to the member of CalibrationParams_t that holds it, so that a single loop
// can check all the tables through a pointer to member.
struct TableSpec {
    Kind kind;
    std::vector<std::vector<Measurement_t>> CalibrationParams_t::*table;
    uint16_t ranges;
    const char* unit;
};

// Rs and Sh are sized by the voltage-clamp current ranges, like the current gains and offsets. A
// gain has no unit; the other tables expect the unit given here.
const std::vector<TableSpec> tableSpecs = {
    {VcCurrentGain, &CalibrationParams_t::vcCurrentGains, vcCurrentRanges, ""},
    {VcCurrentOffset, &CalibrationParams_t::vcCurrentOffsets, vcCurrentRanges, "A"},
    {VcVoltageGain, &CalibrationParams_t::vcVoltageGains, vcVoltageRanges, ""},
    {VcVoltageOffset, &CalibrationParams_t::vcVoltageOffsets, vcVoltageRanges, "V"},
    {Rs, &CalibrationParams_t::rsCalibration, vcCurrentRanges, "V"},
    {Sh, &CalibrationParams_t::shCalibration, vcCurrentRanges, "S"},
    {CcVoltageGain, &CalibrationParams_t::ccVoltageGains, ccVoltageRanges, ""},
    {CcVoltageOffset, &CalibrationParams_t::ccVoltageOffsets, ccVoltageRanges, "V"},
    {CcCurrentGain, &CalibrationParams_t::ccCurrentGains, ccCurrentRanges, ""},
    {CcCurrentOffset, &CalibrationParams_t::ccCurrentOffsets, ccCurrentRanges, "A"},
};

bool isGain(Kind k)
{
    // Decides the neutral default that expectRecord looks for: 1.0 for a gain, 0.0 for an offset,
    // Rs or Sh.
    return k == VcCurrentGain || k == VcVoltageGain || k == CcVoltageGain || k == CcCurrentGain;
}

// Checks every table: the entries of the boards for which loaded(kind,
// board) holds carry the fixture values, the others the neutral defaults.
void expectRecord(const CalibrationParams_t& params, const std::function<bool(Kind, int)>& loaded,
    const std::string& context)
{
    for (const TableSpec& tableSpec : tableSpecs) {
        const auto& table = params.*(tableSpec.table);
        // The size assertions come before the indexing they protect. A failed ASSERT leaves only
        // this helper, so the calling test carries on with its next statement.
        ASSERT_EQ(table.size(), tableSpec.ranges) << context << " kind " << tableSpec.kind;
        for (int r = 0; r < tableSpec.ranges; ++r) {
            ASSERT_EQ(table[r].size(), static_cast<std::size_t>(boards * perBoard)) << context;
            for (int b = 0; b < boards; ++b) {
                for (int j = 0; j < perBoard; ++j) {
                    // Channels of all boards lie side by side within a range: board 1, channel 1
                    // is entry 1 * 2 + 1 = 3.
                    const Measurement_t& m = table[r][b * perBoard + j];
                    const double expected = loaded(tableSpec.kind, b)
                        ? fixtureValue(tableSpec.kind, b, r, j)
                        : (isGain(tableSpec.kind) ? 1.0 : 0.0);
                    EXPECT_EQ(m.value, expected)
                        << context << " kind " << tableSpec.kind << " board " << b << " range " << r
                        << " channel " << j;
                    EXPECT_EQ(m.prefix, PrefixNone) << context;
                    EXPECT_EQ(m.unit, tableSpec.unit) << context << " kind " << tableSpec.kind;
                }
            }
        }
    }
}

const auto allLoaded = [](Kind, int) { return true; };
const auto noneLoaded = [](Kind, int) { return false; };

// Holds the paths, the file writers and the load helper. The writers overwrite files of the same
// name, so a case can call writeDevice() and then replace just the file it is about.
class CalibrationFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.empty());
        // Only the paths are worked out here; nothing is created on disk, which the case for a
        // missing folder depends on.
        root = home / "TAVU_calib_folder";
        folder = root / serial;
    }

    // Writes lines with the given line ending into dir/name.
    void write(const fs::path& dir, const std::string& name, const std::vector<std::string>& lines)
    {
        fs::create_directories(dir);
        // Binary mode keeps eol exactly as given, and opening the stream empties a file that
        // already exists.
        std::ofstream out(dir / name, std::ios::binary);
        for (const std::string& l : lines) {
            out << l << eol;
        }
    }

    // One line of values of a table for a board and range; board 1's fields
    // carry a leading blank and text after the number, and every line an
    // extra field, all of which the reader ignores.
    std::string valuesLine(Kind kind, int board, int range) const
    {
        std::string line;
        for (int j = 0; j < perBoard; ++j) {
            char number[64];
            std::snprintf(number, sizeof(number), "%.2f", fixtureValue(kind, board, range, j));
            // For the current gains of range 0, board 0 gives "1000.25,1001.25,999" and board 1
            // gives " 1100.25 units, 1101.25 units,999".
            line += (board == 1 ? std::string(" ") + number + " units" : std::string(number)) + ",";
        }
        return line + "999";
    }

    // Builds three lines per range: a title, the gains, then the offsets. The last line is
    // therefore the offsets of the last range, which several cases remove or replace through
    // back() or pop_back().
    std::vector<std::string> gainOffsetPart(Kind gain, Kind offset, int board, int ranges) const
    {
        std::vector<std::string> lines;
        for (int r = 0; r < ranges; ++r) {
            lines.push_back("range " + std::to_string(r));
            lines.push_back(valuesLine(gain, board, r));
            lines.push_back(valuesLine(offset, board, r));
        }
        return lines;
    }

    std::vector<std::string> mainLines(int board) const
    {
        // One header line, then the current part with 2 ranges of 3 lines and the voltage part
        // with 1 range of 3 lines, 10 lines in all.
        std::vector<std::string> lines = {"gains and offsets"};
        for (const std::string& l :
            gainOffsetPart(VcCurrentGain, VcCurrentOffset, board, vcCurrentRanges)) {
            lines.push_back(l);
        }
        for (const std::string& l :
            gainOffsetPart(VcVoltageGain, VcVoltageOffset, board, vcVoltageRanges)) {
            lines.push_back(l);
        }
        return lines;
    }

    std::vector<std::string> valueLines(Kind kind, int board) const
    {
        // The Rs and Sh files hold a single table, so a range takes two lines here, a title and
        // its values, instead of three.
        std::vector<std::string> lines = {"values"};
        for (int r = 0; r < vcCurrentRanges; ++r) {
            lines.push_back("range " + std::to_string(r));
            lines.push_back(valuesLine(kind, board, r));
        }
        return lines;
    }

    std::vector<std::string> ccLines(int board) const
    {
        std::vector<std::string> lines = {"current clamp"};
        for (const std::string& l :
            gainOffsetPart(CcVoltageGain, CcVoltageOffset, board, ccVoltageRanges)) {
            lines.push_back(l);
        }
        for (const std::string& l :
            gainOffsetPart(CcCurrentGain, CcCurrentOffset, board, ccCurrentRanges)) {
            lines.push_back(l);
        }
        return lines;
    }

    // The four files of a board, written into dir.
    void writeBoard(const fs::path& dir, const std::string& base, int board)
    {
        write(dir, base + ".csv", mainLines(board));
        write(dir, base + "_rs.csv", valueLines(Rs, board));
        write(dir, base + "_sh.csv", valueLines(Sh, board));
        write(dir, base + "_cc.csv", ccLines(board));
    }

    // A complete device folder: mapping B1 → X, B2 → Y.
    void writeDevice()
    {
        write(folder, "boardMapping.csv", {"B1,X", "B2,Y"});
        writeBoard(folder, "X", 0);
        writeBoard(folder, "Y", 1);
    }

    // A copy of everything the manager reports, so that it can be examined after the manager is
    // gone. flags[0] holds three entries per board, in the order main, rs, sh, and flags[1] holds
    // one per board for the cc file: Y_sh.csv is flags[0][5] and Y_cc.csv is flags[1][1].
    struct Load {
        // Preset to a nonzero value, so that an error argument left unwritten does not look like a
        // code of zero.
        uint32_t error = 0xDEAD;
        CalibrationParams_t params;
        std::vector<std::string> names;
        std::vector<std::vector<bool>> flags;
        std::string folder;
        std::string mappingPath;
    };

    // Uses a new manager for each call, so nothing carries over from an earlier load in the same
    // test. The ranges are fixed; only the serial, the channel count and the board count can vary.
    Load load(const std::string& deviceSerial = serial, uint16_t channels = boards * perBoard,
        uint16_t boardsNum = boards)
    {
        CalibrationManager manager(deviceSerial, channels, boardsNum, vcCurrentRanges,
            vcVoltageRanges, ccVoltageRanges, ccCurrentRanges);
        if (limits) {
            manager.setValueLimits(*limits);
        }
        Load l;
        // This call comes first because the getters below are read for the outcome of the load.
        l.params = manager.loadCalibrations(l.error);
        l.names = manager.getCalibrationFileNames();
        l.flags = manager.getCalibrationFilesFlags();
        l.folder = manager.getCalibrationFolder();
        l.mappingPath = manager.getMappingFilePath();
        return l;
    }

private:
    // Made before and removed after the HOME variable names it.
    tavu_test::TempFolder temp{"tavu_calib_"};
    // Members are initialised in the order they are declared, across the access sections too, so
    // temp has to stay above this member and above home, which both take its path.
    tavu_test::ScopedHome homeVariable{temp.path()};

protected:
    fs::path home{temp.path()};
    fs::path root;
    fs::path folder;
    std::string eol = "\n";
    // Given to the manager when set.
    const CalibrationLimits_t* limits = nullptr;
};

using Flags = std::vector<std::vector<bool>>;

TEST_F(CalibrationFiles, LoadsEveryBoardIntoItsChannels)
{
    writeDevice();
    const Load l = load();
    EXPECT_EQ(l.error, Success);
    expectRecord(l.params, allLoaded, "complete");
    EXPECT_EQ(l.names, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(l.flags, (Flags{{true, true, true, true, true, true}, {true, true}}));
    EXPECT_EQ(l.folder, home.string() + "/TAVU_calib_folder/SER-7/");
    EXPECT_EQ(l.mappingPath, home.string() + "/TAVU_calib_folder/SER-7/boardMapping.csv");
}

TEST_F(CalibrationFiles, WindowsLineEndingsReadTheSame)
{
    // Has to precede writeDevice(), since write() puts eol into the files as it goes.
    eol = "\r\n";
    writeDevice();
    const Load l = load();
    EXPECT_EQ(l.error, Success);
    expectRecord(l.params, allLoaded, "CRLF");
    EXPECT_EQ(l.names, (std::vector<std::string>{"X", "Y"}))
        << "no carriage return in the file names";
    EXPECT_EQ(l.flags, (Flags{{true, true, true, true, true, true}, {true, true}}));
}

TEST_F(CalibrationFiles, NumbersIgnoreADecimalCommaLocale)
{
    writeDevice();
    // Created after the files are written: snprintf follows the C locale and would otherwise print
    // 1000.25 as "1000,25", which the comma-separated format would take for two fields.
    tavu_test::DecimalCommaLocale locale;
    if (!locale.available()) {
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    }
    const Load l = load();
    EXPECT_EQ(l.error, Success);
    expectRecord(l.params, allLoaded, "decimal comma");
}

TEST_F(CalibrationFiles, MappingFailuresLeaveOnlyDefaults)
{
    // Every case starts from a device whose board files are complete, so that
    // reading any of them would show.
    const std::vector<std::pair<const char*, std::vector<std::string>>> mappings = {
        {"one line for two boards", {"B1,X"}},
        {"a line with one field", {"B1,X", "B2"}},
        {"an empty second line", {"B1,X", ""}},
    };
    // Each round restores the complete device before replacing the mapping. Empty flags show that
    // loading stopped at the mapping, before there was a result for a board file.
    for (const auto& m : mappings) {
        writeDevice();
        write(folder, "boardMapping.csv", m.second);
        const Load l = load();
        EXPECT_EQ(l.error, ErrorCalibrationMappingCorrupted) << m.first;
        expectRecord(l.params, noneLoaded, m.first);
        EXPECT_TRUE(l.flags.empty()) << m.first;
    }

    // These mappings are well formed, but line n does not carry board number n, counting from 1,
    // which has its own error code. 4294967298 is 2^32 + 2, so cut down to 32 bits it would pass
    // for the 2 expected on the second line.
    const std::vector<std::pair<const char*, std::vector<std::string>>> numberings = {
        {"boards in reverse order", {"B2,Y", "B1,X"}},
        {"a label without digits", {"B1,X", "Bx,Y"}},
        {"a board number beyond 32 bits that wraps to 2", {"B1,X", "B4294967298,Y"}},
        {"board 0", {"B0,X", "B1,Y"}},
    };
    for (const auto& m : numberings) {
        writeDevice();
        write(folder, "boardMapping.csv", m.second);
        const Load l = load();
        EXPECT_EQ(l.error, ErrorCalibrationMappingWrongNumbering) << m.first;
        expectRecord(l.params, noneLoaded, m.first);
        EXPECT_TRUE(l.flags.empty()) << m.first;
    }
}

TEST_F(CalibrationFiles, MissingFolderOrMappingFile)
{
    Load l = load();
    EXPECT_EQ(l.error, ErrorCalibrationDirMissing);
    expectRecord(l.params, noneLoaded, "no folder");
    EXPECT_TRUE(l.flags.empty());
    // The list of names has one entry per board even when no mapping was read.
    EXPECT_EQ(l.names, (std::vector<std::string>{"", ""}));

    // Writing a board's files also creates the device folder, so the next load gets past the
    // folder check and fails on the mapping instead.
    writeBoard(folder, "X", 0);
    l = load();
    EXPECT_EQ(l.error, ErrorCalibrationMappingMissing);
    expectRecord(l.params, noneLoaded, "no mapping");
    EXPECT_TRUE(l.flags.empty());
}

TEST_F(CalibrationFiles, NamesThatLeaveTheDeviceFolderAreRefused)
{
    // Complete board files one level up and in a sub-folder: following any
    // of these names would load them.
    writeDevice();
    writeBoard(root, "Z", 0);
    writeBoard(folder / "sub", "Z", 0);
    // Gives the parent folder a usable mapping of its own. Serials such as "." and "SER-7/.."
    // resolve to that folder, so following them would load board Z and return success instead of
    // an error.
    write(root, "boardMapping.csv", {"B1,Z", "B2,Z"});
    for (const char* base : {"../Z", "sub/Z", "sub\\Z", ".."}) {
        write(folder, "boardMapping.csv", {"B1," + std::string(base), "B2,Y"});
        const Load l = load();
        EXPECT_EQ(l.error, ErrorCalibrationMappingCorrupted) << base;
        expectRecord(l.params, noneLoaded, base);
        EXPECT_TRUE(l.flags.empty()) << base;
    }

    // Puts the valid mapping back, so that the serial is the only thing wrong in the loads below.
    writeDevice();
    for (const char* badSerial : {"../SER-7", "SER-7/..", "..", ".", ""}) {
        const Load l = load(badSerial);
        EXPECT_EQ(l.error, ErrorCalibrationMappingCorrupted) << "'" << badSerial << "'";
        expectRecord(l.params, noneLoaded, badSerial);
    }
}

TEST_F(CalibrationFiles, LabelDigitsFormTheBoardNumber)
{
    // Twelve boards of one channel each, labelled "Board-1a" to "Board-12a";
    // their files are missing, which only a correct numbering reaches.
    std::vector<std::string> mapping;
    for (int i = 1; i <= 12; ++i) {
        // Numbers below 10 get a leading zero, giving lines such as "Board-01a,F1" and
        // "Board-12a,F12". Reading just one digit of the label would break the sequence at the
        // tenth board and give the numbering error instead of the missing-file one.
        mapping.push_back("Board-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "a,F"
            + std::to_string(i));
    }
    write(folder, "boardMapping.csv", mapping);
    const Load l = load(serial, 12, 12);
    EXPECT_EQ(l.error, ErrorCalibrationFileMissing);
    // An ASSERT, because the next lines index both rows. Twelve boards give 12 * 3 = 36 flags in
    // the first and 12 in the second.
    ASSERT_EQ(l.flags.size(), 2u);
    EXPECT_EQ(l.flags[0], std::vector<bool>(36, false));
    EXPECT_EQ(l.flags[1], std::vector<bool>(12, false));
    EXPECT_EQ(l.names[11], "F12");
}

TEST_F(CalibrationFiles, ShortBlockDefaultsThatBoardsFileAndLoadingGoesOn)
{
    writeDevice();
    // Board 0's voltage-clamp voltage part lacks its offsets line: its
    // complete current part is dropped as well.
    std::vector<std::string> shortMain = mainLines(0);
    shortMain.pop_back();
    write(folder, "X.csv", shortMain);
    Load l = load();
    EXPECT_EQ(l.error, ErrorCalibrationMappingIncomplete);
    // Only the four tables of board 0's main file fall back to defaults; its Rs, Sh and
    // current-clamp tables come from other files and stay loaded.
    expectRecord(
        l.params,
        [](Kind k, int b) {
            return b == 1
                || (k != VcCurrentGain && k != VcCurrentOffset && k != VcVoltageGain
                    && k != VcVoltageOffset);
        },
        "short main file");
    EXPECT_EQ(l.flags, (Flags{{false, true, true, true, true, true}, {true, true}}));

    // A later board's missing file sets the last code.
    fs::remove(folder / "Y_cc.csv");
    l = load();
    EXPECT_EQ(l.error, ErrorCalibrationFileMissing);
    EXPECT_EQ(l.flags, (Flags{{false, true, true, true, true, true}, {true, false}}));

    // A field that is not a number counts as a short block.
    writeDevice();
    std::vector<std::string> cc = ccLines(1);
    // Replaces the current-clamp offsets of range 1, the last block in the file. The blocks before
    // it are valid, yet the whole file is expected to fall back to defaults.
    cc.back() = "n/a,1.0";
    write(folder, "Y_cc.csv", cc);
    l = load();
    EXPECT_EQ(l.error, ErrorCalibrationMappingIncomplete);
    expectRecord(
        l.params, [](Kind k, int b) { return b == 0 || k < CcVoltageGain; }, "field not a number");
    EXPECT_EQ(l.flags, (Flags{{true, true, true, true, true, true}, {true, false}}));
}

TEST_F(CalibrationFiles, MissingFilesKeepTheirDefaults)
{
    struct Case {
        const char* file;
        ErrorCodes_t expected;
        std::function<bool(Kind, int)> loaded;
        Flags flags;
    };
    // The Rs and Sh files are optional: without one the load still succeeds, and only the flag and
    // the default values show it. A missing main or current-clamp file is reported as an error,
    // while the other files are still loaded.
    const std::vector<Case> cases = {
        {"Y_sh.csv", Success, [](Kind k, int b) { return b == 0 || k != Sh; },
            {{true, true, true, true, true, false}, {true, true}}},
        {"X_rs.csv", Success, [](Kind k, int b) { return b == 1 || k != Rs; },
            {{true, false, true, true, true, true}, {true, true}}},
        {"X.csv", ErrorCalibrationFileMissing,
            [](Kind k, int b) { return b == 1 || k > VcVoltageOffset; },
            {{false, true, true, true, true, true}, {true, true}}},
        {"X_cc.csv", ErrorCalibrationFileMissing,
            [](Kind k, int b) { return b == 1 || k < CcVoltageGain; },
            {{true, true, true, true, true, true}, {false, true}}},
    };
    // Rewriting the device brings back the file that the previous round removed.
    for (const Case& c : cases) {
        writeDevice();
        fs::remove(folder / c.file);
        const Load l = load();
        EXPECT_EQ(l.error, c.expected) << c.file;
        expectRecord(l.params, c.loaded, c.file);
        EXPECT_EQ(l.flags, c.flags) << c.file;
    }
}

TEST_F(CalibrationFiles, FewerChannelsThanBoardsFailsEveryBlock)
{
    writeDevice();
    // One channel cannot be shared out between two boards, so no board has a whole channel to
    // fill. The flags still have their full size for two boards, all false.
    const Load l = load(serial, 1, 2);
    EXPECT_EQ(l.error, ErrorCalibrationLoadingFailed);
    EXPECT_EQ(l.flags, (Flags{{false, false, false, false, false, false}, {false, false}}));
    // expectRecord cannot be used here, as it insists on 4 channels per range. The table is
    // expected to keep its one channel, with the default gain of 1.0.
    ASSERT_EQ(l.params.vcCurrentGains.size(), vcCurrentRanges);
    EXPECT_EQ(l.params.vcCurrentGains[0].size(), 1u);
    EXPECT_EQ(l.params.vcCurrentGains[0][0].value, 1.0);
}

TEST_F(CalibrationFiles, WithoutAHomeFolderNothingIsRead)
{
    writeDevice();
    // Done after writing, so a complete device is on disk and only the missing variable keeps the
    // manager from finding it.
    unsetenv("HOME");
    const Load l = load();
    EXPECT_EQ(l.error, ErrorCalibrationDirMissing);
    EXPECT_EQ(l.folder, "");
    expectRecord(l.params, noneLoaded, "no HOME");
}

// Every table of the fixture device bounded to [-span, span] in every range.
CalibrationLimits_t uniformLimits(double span)
{
    // Two spans suit the tables with two ranges; the tables with one range receive a spare second
    // span.
    const std::vector<CalibrationSpan_t> two(2, CalibrationSpan_t{-span, span});
    return CalibrationLimits_t{two, two, two, two, two, two, two, two, two, two};
}

TEST_F(CalibrationFiles, ValuesTheDeviceCannotHoldFailTheirFile)
{
    // Every fixture value lies within 20000; the largest is board 1's
    // current-clamp current offset of range 1, channel 1 (10,111.25).
    const CalibrationLimits_t bounded = uniformLimits(20000.0);
    struct Case {
        const char* field;
        const CalibrationLimits_t* limits;
    };
    // The entries without limits show that a value that is not finite is refused even when no
    // limits were set; 1e999 belongs there because it is too large for a double. 1e308 does fit a
    // double, so it takes the bounds to refuse it.
    const std::vector<Case> refused = {
        {"nan", nullptr},
        {"-nan", nullptr},
        {"inf", nullptr},
        {"-infinity", nullptr},
        {"1e999", nullptr},
        {"1e308", &bounded},
        {"20000.5", &bounded},
        {"-20001", &bounded},
    };
    for (const Case& c : refused) {
        writeDevice();
        // Set in each round, null included, so that bounds from one entry do not carry over to
        // another. The pointed-to limits are locals of this test and must outlive the load() that
        // reads them.
        limits = c.limits;
        std::vector<std::string> cc = ccLines(1);
        // The bad value sits in the second channel's field, after a valid 0.5, and the closing 1
        // is the extra field that is ignored.
        cc.back() = std::string("0.5,") + c.field + ",1";
        write(folder, "Y_cc.csv", cc);
        const Load l = load();
        EXPECT_EQ(l.error, ErrorCalibrationMappingIncomplete) << c.field;
        expectRecord(
            l.params, [](Kind k, int b) { return b == 0 || k < CcVoltageGain; }, c.field);
        EXPECT_EQ(l.flags, (Flags{{true, true, true, true, true, true}, {true, false}})) << c.field;
    }

    // The limits themselves are values the device holds.
    writeDevice();
    // Equals the largest fixture value, so this load succeeds only if the upper limit itself is
    // allowed.
    const CalibrationLimits_t tight = uniformLimits(10111.25);
    limits = &tight;
    const Load l = load();
    EXPECT_EQ(l.error, Success);
    expectRecord(l.params, allLoaded, "values at the limits");
}

// A FIFO, a link to an endless device, a huge sparse file and a file of one
// endless line, each where a calibration file is read. Loading ends in
// bounded time, reads none of them and reports them with the existing
// codes.
TEST_F(CalibrationFiles, HostileFilesAreRefusedWithoutWaitingOrReadingThemWhole)
{
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const fs::path&)> make;
        ErrorCodes_t expected;
        Flags flags;
    };
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that simply
    // opened this path would hang.
    const auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
    // The device delivers zero bytes without end and never a newline, so reading up to the end of
    // a line would not finish.
    const auto zero = [](const fs::path& p) { fs::create_symlink("/dev/zero", p); };
    const auto sparse = [](const fs::path& p) {
        std::ofstream(p).close();
        // 4 GiB that take no room on disk: no line ends in them.
        fs::resize_file(p, 4ull << 30);
    };
    // The header line is acceptable; the second line is one byte longer than MaxLineBytes, which
    // tests the limit right at its edge.
    const auto longLine = [](const fs::path& p) {
        std::ofstream out(p, std::ios::binary);
        out << "header\n" << std::string(CalibrationManager::MaxLineBytes + 1, '1') << "\n";
    };
    const Flags mainRefused = {{false, true, true, true, true, true}, {true, true}};
    const Flags ccRefused = {{true, true, true, true, true, true}, {true, false}};
    const Flags shRefused = {{true, true, true, true, true, false}, {true, true}};
    // What is not a regular file, such as a FIFO, a device or a folder, counts as missing, so an
    // optional one still gives Success. A regular file with unusable contents counts as
    // incomplete, even when optional, or as corrupted when it is the mapping.
    const std::vector<Case> cases = {
        {"a FIFO as a board file", "X.csv", fifo, ErrorCalibrationFileMissing, mainRefused},
        {"a FIFO as an optional file", "Y_sh.csv", fifo, Success, shRefused},
        {"a link to /dev/zero", "Y_cc.csv", zero, ErrorCalibrationFileMissing, ccRefused},
        {"a huge file", "X.csv", sparse, ErrorCalibrationMappingIncomplete, mainRefused},
        {"a line too long", "Y_cc.csv", longLine, ErrorCalibrationMappingIncomplete, ccRefused},
        {"a huge optional file", "Y_sh.csv", sparse, ErrorCalibrationMappingIncomplete, shRefused},
        {"a FIFO as the mapping", "boardMapping.csv", fifo, ErrorCalibrationMappingMissing, {}},
        {"a link to /dev/zero as the mapping", "boardMapping.csv", zero,
            ErrorCalibrationMappingMissing, {}},
        {"a huge mapping", "boardMapping.csv", sparse, ErrorCalibrationMappingCorrupted, {}},
        {"a folder as a board file", "X.csv", [](const fs::path& p) { fs::create_directory(p); },
            ErrorCalibrationFileMissing, mainRefused},
    };
    for (const Case& c : cases) {
        // Clears what the last round left behind. Without this, writeDevice() would open the old
        // FIFO for writing and block for want of a reader, or write through the link into the
        // device.
        fs::remove_all(folder);
        writeDevice();
        const fs::path target = folder / c.file;
        // mkfifo and create_symlink fail when the name is already taken, so the regular file has
        // to go first.
        fs::remove(target);
        c.make(target);
        // Loads on a second thread so that this one can time it. Meanwhile this thread leaves the
        // fixture's members alone, because load() reads them.
        std::future<Load> loading = std::async(std::launch::async, [this] { return load(); });
        // The future from std::async waits for its thread when destroyed, so the loop cannot
        // simply move on from a stuck load.
        if (loading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let a reader blocked on the FIFO go before failing.
            const int writer = ::open(target.c_str(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK the open fails at once if nobody is reading the FIFO. If it
            // succeeds, it releases the blocked reader, and closing the descriptor gives that
            // reader an end of file.
            if (writer >= 0) {
                ::close(writer);
            }
            loading.wait();
            ADD_FAILURE() << c.name << ": loading did not end";
            continue;
        }
        const Load l = loading.get();
        EXPECT_EQ(l.error, c.expected) << c.name;
        EXPECT_EQ(l.flags, c.flags) << c.name;
    }

    // A link to a regular file is read like the file.
    fs::remove_all(folder);
    writeDevice();
    fs::rename(folder / "X.csv", folder / "X-real.csv");
    // A relative link target is resolved from the folder that holds the link, so this one leads to
    // X-real.csv beside it.
    fs::create_symlink("X-real.csv", folder / "X.csv");
    const Load l = load();
    EXPECT_EQ(l.error, Success);
    expectRecord(l.params, allLoaded, "linked file");
}

} // namespace
