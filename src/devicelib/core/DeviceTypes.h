#ifndef TAVU_DEVICELIB_CORE_DEVICETYPES_H
#define TAVU_DEVICELIB_CORE_DEVICETYPES_H

#include <cstdint>
#include <string>
#include <vector>

// The amplifier models the library drives, one number per model class.
// Types 0-19 are reached through an Opal Kelly module (model class: "Type"
// replaced by "Tavu"), 20-21 through the USB data board, 22-58 are FTDI
// amplifiers (model class: "Type" replaced by "Travik"). The numbers are
// part of the interface.
enum DeviceTypes_t : int32_t {
    TypeQuarro_ZQ1c_prot_v01_fw_v01 = 0,
    TypePellin_V01 = 1,
    TypePellin_SR7p5kHz_V01 = 2,
    TypeHarvel_prot_v01_fw_v02 = 3,
    TypeHarvel_prot_v04_fw_v03 = 4,
    TypeHarvel_prot_v04_fw_v04 = 5,
    TypeHarvel_prot_v04_fw_v05 = 6,
    TypeHarvel_prot_v05_fw_v06 = 7,
    TypeHarvel_ZQ3c_prot_v06_fw_v01 = 8,
    TypeTormid_prot_v04_fw_v03 = 9,
    TypeTestBoardZq3ab = 10,
    TypeTestBoardZq3c = 11,
    TypeTestBoardZq3d = 12,
    TypeDunsel_PCBV01_V02 = 13,
    TypeDunsel_PCBV02_V02 = 14,
    TypeKorvil_PCBV01_V03 = 15,
    TypeKorvil_PCBV03_V04 = 16,
    TypeKorvil_SB_PCBV01_V05 = 17,
    TypeKorvil_QuadAnalog_PCBV01_V05 = 18,
    TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05 = 19,
    // A USB data board whose firmware is too old to be driven; it must be
    // upgraded first.
    TypeSabrelOldFw = 20,
    TypeSabrel_V01 = 21,
    TypeMirelZQ1D_V04 = 22,
    TypeMirelZQ1D_V03 = 23,
    TypeMirelZQ1D_V02 = 24,
    TypeMirelZQ1D_V01 = 25,
    TypeMirelZQ1D_V00 = 26,
    TypeMirelZQ1F_4D_PCBV03_V04 = 27,
    TypeMirelZQ1F_4D_PCBV03_V03 = 28,
    TypeMirelZQ1F_4D_PCBV03_V02 = 29,
    TypeMirelZQ1F_4D_PCBV02_V04 = 30,
    TypeMirelZQ1F_4D_PCBV02_V03 = 31,
    TypeMirelZQ1F_4D_PCBV02_V02 = 32,
    TypeMirelZQ1F_4D_PCBV02_V01 = 33,
    TypeMirelZQ2E = 34,
    TypeMirelZQ1F_4E_PCBV03_V04 = 35,
    TypeMirelZQ1F_4E_PCBV03_V03 = 36,
    TypeMirelZQ1F_4E_PCBV03_V02 = 37,
    TypeMirelZQ1F_4E_PCBV02_V04 = 38,
    TypeMirelZQ1F_4E_PCBV02_V03 = 39,
    TypeMirelZQ1F_4E_PCBV02_V02 = 40,
    TypeMirelZQ1F_4E_PCBV02_V01 = 41,
    TypeMirelZQ1F_4E_PCBV02_V00 = 42,
    TypeMirelZQ2F = 43,
    TypeMirelZQ1F_4F_PCBV01_AnalogOut_V01 = 44,
    TypeMirelZQ1F_4F_PCBV03_V04 = 45,
    TypeMirelZQ1F_4F_PCBV02_V04 = 46,
    TypeMirelZQ1F_4F_PCBV03_V03 = 47,
    TypeFenraZQ2F = 48,
    TypeFenraDurvane = 49,
    TypeGorskDurvane = 50,
    TypeFenraDurvane_zq3ab = 51,
    TypeGorskDurvane_zq3ab = 52,
    TypeGorskDurvane_zq3ab_artix7_PCBV02_V02 = 53,
    TypeGorskDurvane_zq3ab_artix7_PCBV02_V01 = 54,
    TypeGorskDurvane_zq3ab_artix7_PCBV01 = 55,
    TypeGorskDurvane_zq3cd_artix7_PCBV02 = 56,
    TypeGorskDurvane_zq3cd_artix7_PCBV01 = 57,
    TypeMirelWenz = 58,
    DeviceTypesNum = 59
};

// The three identification numbers a USB data board or an FTDI amplifier
// reports.
struct DeviceIdentity_t {
    int32_t deviceVersion = 0;
    int32_t deviceSubversion = 0;
    int32_t fwVersion = 0;
};

// One row of an identification table.
struct DeviceIdentityRow_t {
    int32_t deviceVersion;
    int32_t deviceSubversion;
    int32_t fwVersion;
    DeviceTypes_t type;
};

// What a firmware upgrade of a USB data-board type brings. A type without an
// upgrade reads as the default record.
struct FwUpgradeInfo_t {
    bool upgradeAvailable = false;
    uint8_t fwVersion = 255;
    std::string fwFileName;
};

// Opal Kelly boards are told apart by their serial number, a string of
// exactly this many characters.
constexpr std::size_t BoardSerialLength = 10;

// Board-serial map. The shipped boards are a constant table; simulated
// devices and tests add their own boards at run time. All three are safe to
// call from any thread.
//
// Answers whether the serial names a known board, and its type.
bool findBoardSerialType(const std::string& serial, DeviceTypes_t& type);
// Adds a board (or changes the type of a board added before). Refuses, and
// answers false, a serial that is not BoardSerialLength characters long,
// one of the shipped boards, or a type that is not an Opal Kelly type.
bool registerBoardSerial(const std::string& serial, DeviceTypes_t type);
// Forgets a board added with registerBoardSerial; answers whether there was
// one. The shipped boards stay.
bool unregisterBoardSerial(const std::string& serial);

// The shipped boards, in table order.
struct BoardSerialEntry_t {
    const char* serial;
    DeviceTypes_t type;
};
const std::vector<BoardSerialEntry_t>& shippedBoardSerials();

// Identification tables, searched from the first row: the first row whose
// three numbers all equal the identity gives the type.
const std::vector<DeviceIdentityRow_t>& ruxaDeviceVersionTable();
const std::vector<DeviceIdentityRow_t>& ftdiDeviceIdTable();
bool findDeviceType(const std::vector<DeviceIdentityRow_t>& table, const DeviceIdentity_t& identity,
    DeviceTypes_t& type);
bool findRuxaDeviceType(const DeviceIdentity_t& identity, DeviceTypes_t& type);
bool findFtdiDeviceType(const DeviceIdentity_t& identity, DeviceTypes_t& type);

// The upgrade a USB data-board type can get (the default record when none).
FwUpgradeInfo_t ruxaFwUpgradeInfo(DeviceTypes_t type);

// Demonstration serials: answered with a fixed identity without touching any
// device. None of the identities is in a table, so none can be connected.
extern const char* const RuxaDemoSerial;
extern const char* const FtdiMirelDemoSerial;
extern const char* const FtdiVadroDemoSerial;
// The identity of a demonstration serial of the USB data board, or false.
bool findRuxaDemoIdentity(const std::string& serial, DeviceIdentity_t& identity);
// The identity of a demonstration serial of the FTDI family, or false.
bool findFtdiDemoIdentity(const std::string& serial, DeviceIdentity_t& identity);

#endif
