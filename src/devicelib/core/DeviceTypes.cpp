/*
 * Works out which amplifier model is attached from what its board reports: a serial string for
 * Opal Kelly boards, three version numbers for the USB data board and the FTDI amplifiers. A
 * serial is looked up first in a constant map and then in the map of boards added at run time, the
 * one piece of state that changes after it is built and the only one behind a mutex. Version
 * numbers are compared row by row with a constant table. The lookups that fill an output parameter
 * write it only on success, so callers must check the answer before using it.
 */
#include "devicelib/core/DeviceTypes.h"

#include <iterator>
#include <mutex>
#include <unordered_map>

namespace {

// The shipped Opal Kelly boards: configuration data, one line per board.
// Several boards may share a type; types 4, 5, 6, 10, 13 and 15 have model
// classes but no shipped board. The default set of simulated boards attaches
// some of these serials.
constexpr BoardSerialEntry_t ShippedBoardSerials[] = {
    {"TAVUOK0001", TypeQuarro_ZQ1c_prot_v01_fw_v01},
    {"TAVUOK0002", TypePellin_V01},
    {"TAVUOK0003", TypePellin_V01},
    {"TAVUOK0004", TypePellin_SR7p5kHz_V01},
    {"TAVUOK0005", TypePellin_SR7p5kHz_V01},
    {"TAVUOK0006", TypeHarvel_prot_v01_fw_v02},
    {"TAVUOK0007", TypeHarvel_prot_v01_fw_v02},
    {"TAVUOK0008", TypeHarvel_prot_v05_fw_v06},
    {"TAVUOK0009", TypeHarvel_prot_v05_fw_v06},
    {"TAVUOK0010", TypeHarvel_ZQ3c_prot_v06_fw_v01},
    {"TAVUOK0011", TypeTormid_prot_v04_fw_v03},
    {"TAVUOK0012", TypeTestBoardZq3c},
    {"TAVUOK0013", TypeTestBoardZq3d},
    {"TAVUOK0014", TypeDunsel_PCBV02_V02},
    {"TAVUOK0015", TypeDunsel_PCBV02_V02},
    {"TAVUOK0016", TypeKorvil_PCBV03_V04},
    {"TAVUOK0017", TypeKorvil_PCBV03_V04},
    {"TAVUOK0018", TypeKorvil_SB_PCBV01_V05},
    {"TAVUOK0019", TypeKorvil_SB_PCBV01_V05},
    {"TAVUOK0020", TypeKorvil_QuadAnalog_PCBV01_V05},
    {"TAVUOK0021", TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05},
};

// USB data boards: device version 11, subversion 1; firmware 0-8 is too old,
// 9 and 11 are driven, 10 was never released.
constexpr DeviceIdentityRow_t RuxaDeviceVersionTable[] = {
    {11, 1, 0, TypeSabrelOldFw},
    {11, 1, 1, TypeSabrelOldFw},
    {11, 1, 2, TypeSabrelOldFw},
    {11, 1, 3, TypeSabrelOldFw},
    {11, 1, 4, TypeSabrelOldFw},
    {11, 1, 5, TypeSabrelOldFw},
    {11, 1, 6, TypeSabrelOldFw},
    {11, 1, 7, TypeSabrelOldFw},
    {11, 1, 8, TypeSabrelOldFw},
    {11, 1, 9, TypeSabrel_V01},
    {11, 1, 11, TypeSabrel_V01},
};

// FTDI amplifiers, in search order. Some rows repeat an earlier one and so
// never match first; they are kept as the table was issued.
constexpr DeviceIdentityRow_t FtdiDeviceIdTable[] = {
    {7, 1, 133, TypeMirelZQ1D_V04},
    {7, 1, 132, TypeMirelZQ1D_V03},
    {7, 1, 131, TypeMirelZQ1D_V02},
    {7, 1, 130, TypeMirelZQ1D_V01},
    {7, 1, 129, TypeMirelZQ1D_V00},
    {7, 1, 128, TypeMirelZQ1D_V00},
    {7, 2, 0, TypeMirelZQ1D_V00},
    {7, 5, 140, TypeMirelZQ1F_4D_PCBV03_V04},
    {7, 5, 138, TypeMirelZQ1F_4D_PCBV03_V03},
    {7, 5, 136, TypeMirelZQ1F_4D_PCBV03_V02},
    {7, 2, 139, TypeMirelZQ1F_4D_PCBV02_V04},
    {7, 2, 137, TypeMirelZQ1F_4D_PCBV02_V03},
    {7, 2, 135, TypeMirelZQ1F_4D_PCBV02_V02},
    {7, 2, 135, TypeMirelZQ1F_4D_PCBV02_V02},
    {7, 2, 134, TypeMirelZQ1F_4D_PCBV02_V02},
    {7, 2, 133, TypeMirelZQ1F_4D_PCBV02_V01},
    {7, 6, 137, TypeMirelZQ1F_4E_PCBV03_V04},
    {7, 6, 135, TypeMirelZQ1F_4E_PCBV03_V03},
    {7, 6, 133, TypeMirelZQ1F_4E_PCBV03_V02},
    {7, 3, 136, TypeMirelZQ1F_4E_PCBV02_V04},
    {7, 3, 134, TypeMirelZQ1F_4E_PCBV02_V03},
    {7, 3, 132, TypeMirelZQ1F_4E_PCBV02_V02},
    {7, 3, 132, TypeMirelZQ1F_4E_PCBV02_V02},
    {7, 3, 131, TypeMirelZQ1F_4E_PCBV02_V02},
    {7, 3, 130, TypeMirelZQ1F_4E_PCBV02_V01},
    {254, 10, 129, TypeMirelZQ1F_4E_PCBV02_V00},
    {7, 9, 129, TypeMirelZQ1F_4F_PCBV01_AnalogOut_V01},
    {7, 8, 130, TypeMirelZQ1F_4F_PCBV03_V04},
    {7, 10, 131, TypeMirelZQ1F_4F_PCBV02_V04},
    {7, 8, 129, TypeMirelZQ1F_4F_PCBV03_V03},
    {254, 9, 128, TypeMirelZQ2E},
    {7, 4, 129, TypeMirelZQ2F},
    {7, 4, 131, TypeMirelZQ2F},
    {10, 1, 135, TypeFenraZQ2F},
    {10, 2, 134, TypeFenraDurvane},
    {10, 2, 135, TypeFenraDurvane},
    {10, 3, 129, TypeGorskDurvane},
    {10, 3, 135, TypeGorskDurvane},
    {10, 3, 134, TypeGorskDurvane},
    {10, 3, 133, TypeGorskDurvane},
    {10, 3, 132, TypeGorskDurvane},
    {10, 3, 131, TypeGorskDurvane},
    {10, 3, 130, TypeGorskDurvane},
    {10, 3, 129, TypeGorskDurvane},
    {10, 5, 129, TypeFenraDurvane_zq3ab},
    {10, 6, 136, TypeGorskDurvane_zq3ab},
    {10, 6, 135, TypeGorskDurvane_zq3ab},
    {10, 6, 134, TypeGorskDurvane_zq3ab},
    {10, 6, 133, TypeGorskDurvane_zq3ab},
    {10, 6, 132, TypeGorskDurvane_zq3ab},
    {10, 6, 131, TypeGorskDurvane_zq3ab},
    {10, 6, 130, TypeGorskDurvane_zq3ab},
    {10, 6, 129, TypeGorskDurvane_zq3ab},
    {10, 10, 131, TypeGorskDurvane_zq3ab_artix7_PCBV02_V02},
    {10, 10, 129, TypeGorskDurvane_zq3ab_artix7_PCBV02_V01},
    {10, 8, 129, TypeGorskDurvane_zq3ab_artix7_PCBV01},
    {10, 14, 129, TypeGorskDurvane_zq3cd_artix7_PCBV02},
    {10, 12, 129, TypeGorskDurvane_zq3cd_artix7_PCBV01},
    {6, 9, 129, TypeMirelZQ2E},
    {6, 10, 129, TypeMirelZQ2E},
    {6, 11, 131, TypeMirelZQ2F},
    {6, 11, 129, TypeMirelZQ2F},
};

// Relies on the enum numbering: the Opal Kelly types are one unbroken run from 0 to 19. An Opal
// Kelly type numbered outside these two bounds would be refused by registerBoardSerial until the
// bounds are moved.
bool isOpalKellyType(DeviceTypes_t type)
{
    return type >= TypeQuarro_ZQ1c_prot_v01_fw_v01
        && type <= TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05;
}

// The shipped boards as a map, built once on first use.
const std::unordered_map<std::string, DeviceTypes_t>& shippedBoardMap()
{
    // Initialisation of a local static is thread-safe: threads that arrive together on first use
    // wait until the lambda has finished. Nothing writes the map afterwards, so it is read without
    // a lock.
    static const std::unordered_map<std::string, DeviceTypes_t> map = [] {
        std::unordered_map<std::string, DeviceTypes_t> m;
        for (const BoardSerialEntry_t& entry : shippedBoardSerials()) {
            // emplace keeps the first entry if a serial is listed twice, so a later duplicate line
            // would have no effect.
            m.emplace(entry.serial, entry.type);
        }
        return m;
    }();
    return map;
}

// Boards added at run time, guarded by their own lock.
struct RegisteredBoards {
    // Held around every find, insert and erase on the map below.
    std::mutex mutex;
    std::unordered_map<std::string, DeviceTypes_t> map;
};

// A local static, so the mutex and the map exist before their first use, even when a board is
// registered while another file's static objects are still being built.
RegisteredBoards& registeredBoards()
{
    static RegisteredBoards boards;
    return boards;
}

} // namespace

// Constants at namespace scope are private to their file by default; the extern declarations in
// the header are what make these three visible to other files.
const char* const RuxaDemoSerial = "DEMO_Sabrel";
const char* const FtdiMirelDemoSerial = "Mirel Demo";
const char* const FtdiVadroDemoSerial = "Vadro Demo";

// The order of the two lookups cannot change the answer, because registerBoardSerial refuses
// shipped serials and so no serial is in both maps. Shipped boards are answered without taking the
// lock.
bool findBoardSerialType(const std::string& serial, DeviceTypes_t& type)
{
    const std::unordered_map<std::string, DeviceTypes_t>& shipped = shippedBoardMap();
    const auto it = shipped.find(serial);
    if (it != shipped.end()) {
        type = it->second;
        return true;
    }
    RegisteredBoards& boards = registeredBoards();
    // Held until the return, because the iterator found below is still read after the search, and
    // a concurrent insert or erase could invalidate it.
    const std::lock_guard<std::mutex> lock(boards.mutex);
    const auto added = boards.map.find(serial);
    if (added == boards.map.end()) {
        return false;
    }
    type = added->second;
    return true;
}

bool registerBoardSerial(const std::string& serial, DeviceTypes_t type)
{
    // Checked before locking, as none of this touches the run-time map. "TAVUOK0001" has the right
    // length but is refused as a shipped board, and TypeSabrel_V01 (21) is refused with any
    // serial.
    if (serial.size() != BoardSerialLength || !isOpalKellyType(type)
        || shippedBoardMap().count(serial) != 0) {
        return false;
    }
    RegisteredBoards& boards = registeredBoards();
    const std::lock_guard<std::mutex> lock(boards.mutex);
    // The index operator overwrites an existing entry, which is how a second registration changes
    // the type; emplace would keep the old one.
    boards.map[serial] = type;
    return true;
}

bool unregisterBoardSerial(const std::string& serial)
{
    RegisteredBoards& boards = registeredBoards();
    const std::lock_guard<std::mutex> lock(boards.mutex);
    // erase answers the number of entries removed, 0 or 1. A shipped serial gives false, since it
    // is never in this map.
    return boards.map.erase(serial) != 0;
}

// The tables are constant arrays, so they are complete before any code
// runs; the vectors are built from them on first use.
const std::vector<BoardSerialEntry_t>& shippedBoardSerials()
{
    static const std::vector<BoardSerialEntry_t> table(
        std::begin(ShippedBoardSerials), std::end(ShippedBoardSerials));
    return table;
}

const std::vector<DeviceIdentityRow_t>& ruxaDeviceVersionTable()
{
    static const std::vector<DeviceIdentityRow_t> table(
        std::begin(RuxaDeviceVersionTable), std::end(RuxaDeviceVersionTable));
    return table;
}

const std::vector<DeviceIdentityRow_t>& ftdiDeviceIdTable()
{
    static const std::vector<DeviceIdentityRow_t> table(
        std::begin(FtdiDeviceIdTable), std::end(FtdiDeviceIdTable));
    return table;
}

// All three numbers must match. With the FTDI table, {7, 2, 133} passes over {7, 1, 133}, whose
// subversion differs, and ends at TypeMirelZQ1F_4D_PCBV02_V01.
bool findDeviceType(const std::vector<DeviceIdentityRow_t>& table, const DeviceIdentity_t& identity,
    DeviceTypes_t& type)
{
    for (const DeviceIdentityRow_t& row : table) {
        if (row.deviceVersion == identity.deviceVersion
            && row.deviceSubversion == identity.deviceSubversion
            && row.fwVersion == identity.fwVersion) {
            type = row.type;
            return true;
        }
    }
    return false;
}

// True means the identity is listed, not that the board can be driven: {11, 1, 8} answers true
// with TypeSabrelOldFw, while {11, 1, 10} has no row and answers false.
bool findRuxaDeviceType(const DeviceIdentity_t& identity, DeviceTypes_t& type)
{
    return findDeviceType(ruxaDeviceVersionTable(), identity, type);
}

bool findFtdiDeviceType(const DeviceIdentity_t& identity, DeviceTypes_t& type)
{
    return findDeviceType(ftdiDeviceIdTable(), identity, type);
}

FwUpgradeInfo_t ruxaFwUpgradeInfo(DeviceTypes_t type)
{
    // A board with too old a firmware gets the version-11 image; the current
    // board is up to date.
    static const std::unordered_map<int32_t, FwUpgradeInfo_t> upgrades = {
        {TypeSabrelOldFw, FwUpgradeInfo_t{true, 11, "Sabrel_V11.bin"}},
        {TypeSabrel_V01, FwUpgradeInfo_t{false, 255, std::string()}},
    };
    // The entry for TypeSabrel_V01 equals the default record, so a caller cannot tell an
    // up-to-date board from a type that is not listed; upgradeAvailable is false for both.
    const auto it = upgrades.find(type);
    return it != upgrades.end() ? it->second : FwUpgradeInfo_t();
}

bool findRuxaDemoIdentity(const std::string& serial, DeviceIdentity_t& identity)
{
    if (serial != RuxaDemoSerial) {
        return false;
    }
    // The version table lists device version 11 only with subversion 1, so findRuxaDeviceType
    // finds no type for this identity.
    identity = DeviceIdentity_t{11, 254, 254};
    return true;
}

bool findFtdiDemoIdentity(const std::string& serial, DeviceIdentity_t& identity)
{
    // Device version 253 is used by no row of the FTDI table; a row added with it could make a
    // demonstration identity resolve to a real type.
    if (serial == FtdiMirelDemoSerial) {
        identity = DeviceIdentity_t{253, 1, 129};
        return true;
    }
    if (serial == FtdiVadroDemoSerial) {
        identity = DeviceIdentity_t{253, 2, 129};
        return true;
    }
    return false;
}
