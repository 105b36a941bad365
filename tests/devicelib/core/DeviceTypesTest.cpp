/*
 * Checks how a board is recognised, either by an identity of three numbers looked up in one of two
 * tables or by a ten-character serial looked up in a map. Chosen cases probe the edges of the
 * identity tables, and a row-by-row comparison then pins their whole content and order. A failed
 * look-up has to answer false and leave its output alone, so the output is loaded beforehand with
 * a type that the case does not expect. The serial map is shared by the whole program and outlives
 * a test, so a test that registers serials takes them out again.
 */
#include "devicelib/core/DeviceTypes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The numbers travel between the transports' tables and the factories.
static_assert(TypeQuarro_ZQ1c_prot_v01_fw_v01 == 0 && TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05 == 19
        && TypeSabrelOldFw == 20 && TypeSabrel_V01 == 21 && TypeMirelZQ1D_V04 == 22
        && TypeMirelZQ2E == 34 && TypeMirelZQ2F == 43 && TypeFenraZQ2F == 48
        && TypeGorskDurvane == 50 && TypeMirelWenz == 58 && DeviceTypesNum == 59,
    "device type numbers");
// The sets and maps below hold device types as int32_t, which loses nothing only while the
// enumeration keeps this width.
static_assert(sizeof(DeviceTypes_t) == 4, "32-bit device types");

namespace {

// One look-up and its expected answer. The type counts only where found is true; in the other
// cases it is a filler that the tests do not compare.
struct IdentityCase {
    const char* what;
    DeviceIdentity_t identity;
    bool found;
    DeviceTypes_t type;
};

// GoogleTest finds this function through the namespace of its argument and prints the case by its
// description; without it a failure would show the raw bytes of the structure.
void PrintTo(const IdentityCase& c, std::ostream* os)
{
    *os << c.what;
}

class RuxaIdentities : public ::testing::TestWithParam<IdentityCase> { };
class FtdiIdentities : public ::testing::TestWithParam<IdentityCase> { };

// The output starts as TypeMirelWenz, which no case of this suite expects, so a look-up that
// answers true without writing the type fails as well as one that writes it while answering false.
TEST_P(RuxaIdentities, LookUp)
{
    const IdentityCase& c = GetParam();
    DeviceTypes_t type = TypeMirelWenz;
    EXPECT_EQ(findRuxaDeviceType(c.identity, type), c.found);
    EXPECT_EQ(type, c.found ? c.type : TypeMirelWenz) << "a failed look-up leaves the output alone";
}

// Works as the look-up test above does, but starts from TypeQuarro_ZQ1c_prot_v01_fw_v01, a type
// that none of the found FTDI cases expects.
TEST_P(FtdiIdentities, LookUp)
{
    const IdentityCase& c = GetParam();
    DeviceTypes_t type = TypeQuarro_ZQ1c_prot_v01_fw_v01;
    EXPECT_EQ(findFtdiDeviceType(c.identity, type), c.found);
    EXPECT_EQ(type, c.found ? c.type : TypeQuarro_ZQ1c_prot_v01_fw_v01);
}

// Firmware 9 and 11 are known and 10 is not, so the look-up has to match exact rows; a comparison
// such as "9 or later" would wrongly accept 10 and 12. The last case shows that an identity of the
// other table is not found here.
INSTANTIATE_TEST_SUITE_P(Catalogue, RuxaIdentities,
    ::testing::Values(IdentityCase{"old firmware 0", {11, 1, 0}, true, TypeSabrelOldFw},
        IdentityCase{"old firmware 8", {11, 1, 8}, true, TypeSabrelOldFw},
        IdentityCase{"firmware 9", {11, 1, 9}, true, TypeSabrel_V01},
        IdentityCase{"firmware 10 was never issued", {11, 1, 10}, false, TypeSabrelOldFw},
        IdentityCase{"firmware 11", {11, 1, 11}, true, TypeSabrel_V01},
        IdentityCase{"firmware 12", {11, 1, 12}, false, TypeSabrelOldFw},
        IdentityCase{"demonstration identity", {11, 254, 254}, false, TypeSabrelOldFw},
        IdentityCase{"another subversion", {11, 2, 9}, false, TypeSabrelOldFw},
        IdentityCase{"an FTDI identity", {7, 2, 135}, false, TypeSabrelOldFw}));

// The cases take the first and last rows, rows that occur twice, the row after a repeat and
// versions other than 7 and 10. Firmware 134 is known with subversion 2 but not with subversion 1,
// so all three numbers have to match together.
INSTANTIATE_TEST_SUITE_P(Catalogue, FtdiIdentities,
    ::testing::Values(IdentityCase{"first row", {7, 1, 133}, true, TypeMirelZQ1D_V04},
        IdentityCase{"repeated row", {7, 2, 135}, true, TypeMirelZQ1F_4D_PCBV02_V02},
        IdentityCase{"row after a repeat", {7, 2, 134}, true, TypeMirelZQ1F_4D_PCBV02_V02},
        IdentityCase{"subversion 2 firmware 0", {7, 2, 0}, true, TypeMirelZQ1D_V00},
        IdentityCase{"first of two equal rows", {10, 3, 129}, true, TypeGorskDurvane},
        IdentityCase{"version 254", {254, 10, 129}, true, TypeMirelZQ1F_4E_PCBV02_V00},
        IdentityCase{"version 6", {6, 9, 129}, true, TypeMirelZQ2E},
        IdentityCase{"last row", {6, 11, 129}, true, TypeMirelZQ2F},
        IdentityCase{"artix7 zq3cd", {10, 14, 129}, true, TypeGorskDurvane_zq3cd_artix7_PCBV02},
        IdentityCase{"unknown firmware", {7, 1, 134}, false, TypeQuarro_ZQ1c_prot_v01_fw_v01},
        IdentityCase{"unreadable EEPROM", {255, 255, 0}, false, TypeQuarro_ZQ1c_prot_v01_fw_v01},
        IdentityCase{
            "demonstration identity", {253, 1, 129}, false, TypeQuarro_ZQ1c_prot_v01_fw_v01},
        IdentityCase{
            "a USB data-board identity", {11, 1, 9}, false, TypeQuarro_ZQ1c_prot_v01_fw_v01}));

TEST(DeviceCatalogue, IdentificationTablesAsIssued)
{
    EXPECT_EQ(ruxaDeviceVersionTable().size(), 11u);
    const std::vector<DeviceIdentityRow_t>& ftdi = ftdiDeviceIdTable();
    // This has to be fatal: the row comparisons at the end index the table by fixed numbers up to
    // 44 and would read past a shorter one.
    ASSERT_EQ(ftdi.size(), 62u);

    // Only FTDI types, and every FTDI type but the one without an
    // identification.
    std::set<int32_t> types;
    // The bounds rest on the order of the enumeration, so a new FTDI type has to be placed between
    // them or the bounds moved.
    for (const DeviceIdentityRow_t& row : ftdi) {
        EXPECT_GE(row.type, TypeMirelZQ1D_V04);
        EXPECT_LE(row.type, TypeGorskDurvane_zq3cd_artix7_PCBV01);
        types.insert(row.type);
    }
    // Type numbers run from 22 for the first FTDI type to 58 for TypeMirelWenz. Without the latter
    // that makes 36 values, so 36 distinct types mean that each of them has at least one row.
    EXPECT_EQ(types.size(), 36u);
    EXPECT_EQ(types.count(TypeMirelWenz), 0u);

    // Rows 14, 23 and 44 repeat rows 13, 22 and 37.
    auto same = [&](std::size_t a, std::size_t b) {
        // Takes row numbers counted from 1, as the row comments below do, and subtracts 1 for the
        // index. Row 0 is therefore not allowed.
        return ftdi[a - 1].deviceVersion == ftdi[b - 1].deviceVersion
            && ftdi[a - 1].deviceSubversion == ftdi[b - 1].deviceSubversion
            && ftdi[a - 1].fwVersion == ftdi[b - 1].fwVersion
            && ftdi[a - 1].type == ftdi[b - 1].type;
    };
    EXPECT_TRUE(same(14, 13));
    EXPECT_TRUE(same(23, 22));
    EXPECT_TRUE(same(44, 37));
}

// Every row of both identification tables, in order, as issued.
TEST(DeviceCatalogue, IdentificationTablesRowByRow)
{
    // clang-format off
    const DeviceIdentityRow_t ruxa[] = {
        {11, 1,  0, TypeSabrelOldFw},
        {11, 1,  1, TypeSabrelOldFw},
        {11, 1,  2, TypeSabrelOldFw},
        {11, 1,  3, TypeSabrelOldFw},
        {11, 1,  4, TypeSabrelOldFw},
        {11, 1,  5, TypeSabrelOldFw},
        {11, 1,  6, TypeSabrelOldFw},
        {11, 1,  7, TypeSabrelOldFw},
        {11, 1,  8, TypeSabrelOldFw},
        {11, 1,  9, TypeSabrel_V01},
        {11, 1, 11, TypeSabrel_V01},
    };
    // The repeated rows are part of the expected content. Dropping one would shift the later rows
    // and change the size, and the comparison below would fail on both counts.
    const DeviceIdentityRow_t ftdi[] = {
        {  7,  1, 133, TypeMirelZQ1D_V04}, // row 1
        {  7,  1, 132, TypeMirelZQ1D_V03}, // row 2
        {  7,  1, 131, TypeMirelZQ1D_V02}, // row 3
        {  7,  1, 130, TypeMirelZQ1D_V01}, // row 4
        {  7,  1, 129, TypeMirelZQ1D_V00}, // row 5
        {  7,  1, 128, TypeMirelZQ1D_V00}, // row 6
        {  7,  2,   0, TypeMirelZQ1D_V00}, // row 7
        {  7,  5, 140, TypeMirelZQ1F_4D_PCBV03_V04}, // row 8
        {  7,  5, 138, TypeMirelZQ1F_4D_PCBV03_V03}, // row 9
        {  7,  5, 136, TypeMirelZQ1F_4D_PCBV03_V02}, // row 10
        {  7,  2, 139, TypeMirelZQ1F_4D_PCBV02_V04}, // row 11
        {  7,  2, 137, TypeMirelZQ1F_4D_PCBV02_V03}, // row 12
        {  7,  2, 135, TypeMirelZQ1F_4D_PCBV02_V02}, // row 13
        {  7,  2, 135, TypeMirelZQ1F_4D_PCBV02_V02}, // row 14
        {  7,  2, 134, TypeMirelZQ1F_4D_PCBV02_V02}, // row 15
        {  7,  2, 133, TypeMirelZQ1F_4D_PCBV02_V01}, // row 16
        {  7,  6, 137, TypeMirelZQ1F_4E_PCBV03_V04}, // row 17
        {  7,  6, 135, TypeMirelZQ1F_4E_PCBV03_V03}, // row 18
        {  7,  6, 133, TypeMirelZQ1F_4E_PCBV03_V02}, // row 19
        {  7,  3, 136, TypeMirelZQ1F_4E_PCBV02_V04}, // row 20
        {  7,  3, 134, TypeMirelZQ1F_4E_PCBV02_V03}, // row 21
        {  7,  3, 132, TypeMirelZQ1F_4E_PCBV02_V02}, // row 22
        {  7,  3, 132, TypeMirelZQ1F_4E_PCBV02_V02}, // row 23
        {  7,  3, 131, TypeMirelZQ1F_4E_PCBV02_V02}, // row 24
        {  7,  3, 130, TypeMirelZQ1F_4E_PCBV02_V01}, // row 25
        {254, 10, 129, TypeMirelZQ1F_4E_PCBV02_V00}, // row 26
        {  7,  9, 129, TypeMirelZQ1F_4F_PCBV01_AnalogOut_V01}, // row 27
        {  7,  8, 130, TypeMirelZQ1F_4F_PCBV03_V04}, // row 28
        {  7, 10, 131, TypeMirelZQ1F_4F_PCBV02_V04}, // row 29
        {  7,  8, 129, TypeMirelZQ1F_4F_PCBV03_V03}, // row 30
        {254,  9, 128, TypeMirelZQ2E}, // row 31
        {  7,  4, 129, TypeMirelZQ2F}, // row 32
        {  7,  4, 131, TypeMirelZQ2F}, // row 33
        { 10,  1, 135, TypeFenraZQ2F}, // row 34
        { 10,  2, 134, TypeFenraDurvane}, // row 35
        { 10,  2, 135, TypeFenraDurvane}, // row 36
        { 10,  3, 129, TypeGorskDurvane}, // row 37
        { 10,  3, 135, TypeGorskDurvane}, // row 38
        { 10,  3, 134, TypeGorskDurvane}, // row 39
        { 10,  3, 133, TypeGorskDurvane}, // row 40
        { 10,  3, 132, TypeGorskDurvane}, // row 41
        { 10,  3, 131, TypeGorskDurvane}, // row 42
        { 10,  3, 130, TypeGorskDurvane}, // row 43
        { 10,  3, 129, TypeGorskDurvane}, // row 44
        { 10,  5, 129, TypeFenraDurvane_zq3ab}, // row 45
        { 10,  6, 136, TypeGorskDurvane_zq3ab}, // row 46
        { 10,  6, 135, TypeGorskDurvane_zq3ab}, // row 47
        { 10,  6, 134, TypeGorskDurvane_zq3ab}, // row 48
        { 10,  6, 133, TypeGorskDurvane_zq3ab}, // row 49
        { 10,  6, 132, TypeGorskDurvane_zq3ab}, // row 50
        { 10,  6, 131, TypeGorskDurvane_zq3ab}, // row 51
        { 10,  6, 130, TypeGorskDurvane_zq3ab}, // row 52
        { 10,  6, 129, TypeGorskDurvane_zq3ab}, // row 53
        { 10, 10, 131, TypeGorskDurvane_zq3ab_artix7_PCBV02_V02}, // row 54
        { 10, 10, 129, TypeGorskDurvane_zq3ab_artix7_PCBV02_V01}, // row 55
        { 10,  8, 129, TypeGorskDurvane_zq3ab_artix7_PCBV01}, // row 56
        { 10, 14, 129, TypeGorskDurvane_zq3cd_artix7_PCBV02}, // row 57
        { 10, 12, 129, TypeGorskDurvane_zq3cd_artix7_PCBV01}, // row 58
        {  6,  9, 129, TypeMirelZQ2E}, // row 59
        {  6, 10, 129, TypeMirelZQ2E}, // row 60
        {  6, 11, 131, TypeMirelZQ2F}, // row 61
        {  6, 11, 129, TypeMirelZQ2F}, // row 62
    };
    // clang-format on
    const auto expectRows = [](const std::vector<DeviceIdentityRow_t>& table,
                                const DeviceIdentityRow_t* rows, std::size_t n) {
        // A fatal check inside a lambda only leaves the lambda, which must return void for it. It
        // keeps the loop from reading past a short table, and the second table is still compared
        // after a failure in the first.
        ASSERT_EQ(table.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            // Adds the row number, counted from 1, to any failure in this round, so that it can be
            // found by the row comments above.
            SCOPED_TRACE(testing::Message() << "row " << i + 1);
            // The fields are compared one at a time so that a failure names the number that
            // differs.
            EXPECT_EQ(table[i].deviceVersion, rows[i].deviceVersion);
            EXPECT_EQ(table[i].deviceSubversion, rows[i].deviceSubversion);
            EXPECT_EQ(table[i].fwVersion, rows[i].fwVersion);
            EXPECT_EQ(table[i].type, rows[i].type);
        }
    };
    // The counts come from the arrays themselves, so adding a row to an array is enough to have it
    // compared.
    expectRows(ruxaDeviceVersionTable(), ruxa, std::size(ruxa));
    expectRows(ftdiDeviceIdTable(), ftdi, std::size(ftdi));
}

TEST(DeviceCatalogue, UpgradeTable)
{
    // Only the old-firmware type has an upgrade among the types tried here, and it comes with both
    // the version and the name of the file.
    const FwUpgradeInfo_t old = ruxaFwUpgradeInfo(TypeSabrelOldFw);
    EXPECT_TRUE(old.upgradeAvailable);
    EXPECT_EQ(old.fwVersion, 11);
    EXPECT_EQ(old.fwFileName, "Sabrel_V11.bin");

    // A Sabrel board with newer firmware, a board known by its serial and an FTDI board all get
    // the same answer for "no upgrade": the flag is false, the version is 255 and the file name is
    // empty.
    for (DeviceTypes_t type : {TypeSabrel_V01, TypeHarvel_prot_v04_fw_v04, TypeMirelWenz}) {
        const FwUpgradeInfo_t none = ruxaFwUpgradeInfo(type);
        EXPECT_FALSE(none.upgradeAvailable) << type;
        EXPECT_EQ(none.fwVersion, 255) << type;
        EXPECT_TRUE(none.fwFileName.empty()) << type;
    }
}

TEST(DeviceCatalogue, DemonstrationSerials)
{
    // Starts from numbers that differ from the expected ones in each field, so the checks prove
    // that all three were written.
    DeviceIdentity_t identity{1, 2, 3};
    ASSERT_TRUE(findRuxaDemoIdentity("DEMO_Sabrel", identity));
    EXPECT_EQ(identity.deviceVersion, 11);
    EXPECT_EQ(identity.deviceSubversion, 254);
    EXPECT_EQ(identity.fwVersion, 254);
    DeviceTypes_t type = TypeMirelWenz;
    // Subversion 254 has no row in the identification table, which is what keeps the demonstration
    // identity from matching a real type.
    EXPECT_FALSE(findRuxaDeviceType(identity, type)) << "a demonstration board cannot be connected";

    ASSERT_TRUE(findFtdiDemoIdentity("Mirel Demo", identity));
    EXPECT_EQ(identity.deviceVersion, 253);
    EXPECT_EQ(identity.deviceSubversion, 1);
    EXPECT_EQ(identity.fwVersion, 129);
    EXPECT_FALSE(findFtdiDeviceType(identity, type));
    ASSERT_TRUE(findFtdiDemoIdentity("Vadro Demo", identity));
    // The call before left subversion 1 in the same variable, so reading 2 shows that the second
    // serial has an identity of its own.
    EXPECT_EQ(identity.deviceSubversion, 2);
    EXPECT_FALSE(findFtdiDeviceType(identity, type));

    // Exact, case-sensitive serials; each back end knows only its own.
    identity = DeviceIdentity_t{1, 2, 3};
    // Four near misses follow: other letter case, the serial of the other back end in both
    // directions, and a trailing blank. The version still being 1 at the end shows that none of
    // them wrote it.
    EXPECT_FALSE(findRuxaDemoIdentity("demo_sabrel", identity));
    EXPECT_FALSE(findRuxaDemoIdentity("Mirel Demo", identity));
    EXPECT_FALSE(findFtdiDemoIdentity("DEMO_Sabrel", identity));
    EXPECT_FALSE(findFtdiDemoIdentity("Mirel Demo ", identity));
    EXPECT_EQ(identity.deviceVersion, 1);
}

TEST(BoardSerialMap, ShippedBoards)
{
    const std::vector<BoardSerialEntry_t>& shipped = shippedBoardSerials();
    // Fatal, because the distinct-serial count and the per-type map below both rest on these 21
    // entries.
    ASSERT_EQ(shipped.size(), 21u);

    std::map<int32_t, int> perType;
    std::set<std::string> serials;
    // Each entry is checked against the length rule, gathered for the two totals after the loop
    // and looked up through the public function.
    for (const BoardSerialEntry_t& entry : shipped) {
        EXPECT_EQ(std::string(entry.serial).size(), BoardSerialLength) << entry.serial;
        serials.insert(entry.serial);
        ++perType[entry.type];
        // Declared inside the loop so that the result of the previous entry cannot stand in for a
        // look-up that writes nothing.
        DeviceTypes_t type = TypeMirelWenz;
        EXPECT_TRUE(findBoardSerialType(entry.serial, type));
        EXPECT_EQ(type, entry.type);
    }
    EXPECT_EQ(serials.size(), 21u) << "every board has its own serial";
    // Type number to number of boards. The counts add up to 21, and comparing whole maps also
    // catches a board filed under a type that should have none, such as 4 or 10.
    const std::map<int32_t, int> expected = {{0, 1}, {1, 2}, {2, 2}, {3, 2}, {7, 2}, {8, 1}, {9, 1},
        {11, 1}, {12, 1}, {14, 2}, {16, 2}, {17, 2}, {18, 1}, {19, 1}};
    EXPECT_EQ(perType, expected);
}

TEST(BoardSerialMap, UnknownSerialsAreNotRecognised)
{
    // Builds near misses from a real serial: the empty text, its first nine characters and the
    // serial with an eleventh one added. This rules out matching by prefix in either direction.
    // The ten zeros have the right length but belong to no board.
    const std::string known = shippedBoardSerials().front().serial;
    for (const std::string& serial :
        {std::string(), known.substr(0, 9), known + "X", std::string("0000000000")}) {
        DeviceTypes_t type = TypeMirelWenz;
        EXPECT_FALSE(findBoardSerialType(serial, type)) << serial;
        EXPECT_EQ(type, TypeMirelWenz);
    }
}

TEST(BoardSerialMap, RegisteredBoards)
{
    // Follows one serial through unknown, registered, changed and removed. It has to be removed at
    // the end because the map keeps it for later tests, and a repeated run in the same process
    // would fail at the first look-up.
    const std::string serial = "SIMBOARD01";
    DeviceTypes_t type = TypeMirelWenz;
    ASSERT_FALSE(findBoardSerialType(serial, type));

    ASSERT_TRUE(registerBoardSerial(serial, TypeHarvel_prot_v04_fw_v04));
    ASSERT_TRUE(findBoardSerialType(serial, type));
    EXPECT_EQ(type, TypeHarvel_prot_v04_fw_v04);

    // Registering again changes the type.
    ASSERT_TRUE(registerBoardSerial(serial, TypeTestBoardZq3ab));
    ASSERT_TRUE(findBoardSerialType(serial, type));
    EXPECT_EQ(type, TypeTestBoardZq3ab);

    EXPECT_TRUE(unregisterBoardSerial(serial));
    // The second removal finds nothing and answers false, so the result tells whether an entry was
    // really taken out.
    EXPECT_FALSE(unregisterBoardSerial(serial));
    EXPECT_FALSE(findBoardSerialType(serial, type));
}

TEST(BoardSerialMap, RefusedRegistrations)
{
    const BoardSerialEntry_t shipped = shippedBoardSerials().front();
    // A refused registration must also leave the shipped type in place, which the look-up after it
    // confirms.
    EXPECT_FALSE(registerBoardSerial(shipped.serial, TypeTormid_prot_v04_fw_v03))
        << "shipped boards stay";
    DeviceTypes_t type = TypeMirelWenz;
    ASSERT_TRUE(findBoardSerialType(shipped.serial, type));
    EXPECT_EQ(type, shipped.type);
    EXPECT_FALSE(unregisterBoardSerial(shipped.serial));
    EXPECT_TRUE(findBoardSerialType(shipped.serial, type));

    // Five and eleven characters are refused although the type is valid, so the length alone
    // decides here.
    EXPECT_FALSE(registerBoardSerial("SHORT", TypePellin_V01)) << "serials have ten characters";
    EXPECT_FALSE(registerBoardSerial("ELEVENCHARS", TypePellin_V01));
    // The serial has the right length in these three calls, so the type alone can be the reason:
    // 21 and 43 belong to other families, and -1 lies below the enumeration. The look-up
    // afterwards shows that no refused call left an entry behind.
    EXPECT_FALSE(registerBoardSerial("SIMBOARD02", TypeSabrel_V01)) << "not an Opal Kelly type";
    EXPECT_FALSE(registerBoardSerial("SIMBOARD02", TypeMirelZQ2F));
    EXPECT_FALSE(registerBoardSerial("SIMBOARD02", static_cast<DeviceTypes_t>(-1)));
    EXPECT_FALSE(findBoardSerialType("SIMBOARD02", type));
}

TEST(BoardSerialMap, ConcurrentRegistrationAndLookUp)
{
    // Simulated devices register their boards while detection looks serials
    // up on other threads.
    std::vector<std::thread> threads;
    // Four threads of 200 rounds each change the shared map, while each thread works only on its
    // own serials and so knows what its look-ups must answer.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Gives exactly ten characters, as registration demands: thread 2 in round 7
                // builds "CONC" + "2" + "0" + "1007", which is CONC201007. The thread digit keeps
                // the serials apart; a tenth thread index of two digits would break the length.
                const std::string serial
                    = "CONC" + std::to_string(t) + "0" + std::to_string(1000 + i);
                // A fatal failure ends only this thread's work, not the test, and may leave its
                // serial registered.
                ASSERT_TRUE(registerBoardSerial(serial, TypePellin_V01));
                DeviceTypes_t type = TypeMirelWenz;
                ASSERT_TRUE(findBoardSerialType(serial, type));
                ASSERT_EQ(type, TypePellin_V01);
                ASSERT_TRUE(unregisterBoardSerial(serial));
            }
        });
    }
    // Destroying a thread that was not joined would terminate the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
}

} // namespace
