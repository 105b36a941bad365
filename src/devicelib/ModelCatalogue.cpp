// The model catalogue and its connect-or-delete path.
#include "devicelib/ModelCatalogue.h"

#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/fpga/models/TavuDunsel_PCBV01_V02.h"
#include "devicelib/fpga/models/TavuDunsel_PCBV02_V02.h"
#include "devicelib/fpga/models/TavuHarvel_ZQ3c_prot_v06_fw_v01.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v01_fw_v02.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v03.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v05.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v05_fw_v06.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV01_V03.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV03_V04.h"
#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05.h"
#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_V05.h"
#include "devicelib/fpga/models/TavuKorvil_SB_PCBV01_V05.h"
#include "devicelib/fpga/models/TavuPellin_SR7p5kHz_V01.h"
#include "devicelib/fpga/models/TavuPellin_V01.h"
#include "devicelib/fpga/models/TavuQuarro_ZQ1c_prot_v01_fw_v01.h"
#include "devicelib/fpga/models/TavuSabrel_V01.h"
#include "devicelib/fpga/models/TavuTestBoardZq3ab.h"
#include "devicelib/fpga/models/TavuTestBoardZq3c.h"
#include "devicelib/fpga/models/TavuTestBoardZq3d.h"
#include "devicelib/fpga/models/TavuTormid_prot_v04_fw_v03.h"
#include "devicelib/ftdi/models/TravikFenraZQ2F.h"
#include "devicelib/ftdi/models/TravikMirelWenz.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V00.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V00.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ2E.h"
#include "devicelib/ftdi/models/TravikMirelZQ2F.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace {

// The create function of a model class.
template <typename Model> std::unique_ptr<MessageDispatcher> build(const std::string& deviceId)
{
    // The table stores &build<Model> for each row that has a model class, so every such class gets
    // its own instance with one common signature. Model therefore has to be constructible from the
    // device id alone, and its unique_ptr has to convert to one of MessageDispatcher. Running out
    // of memory here surfaces as std::bad_alloc, which connectDevice turns into an error code.
    return std::make_unique<Model>(deviceId);
}

// The creators tests put in place of the rows' create functions, by type.
struct TestCreators {
    // Held for every access to byType, because tests may set creators on one thread while another
    // connects a device.
    std::mutex mutex;
    // A type that is absent here uses its row's own function. An empty creator is never stored:
    // setModelCreator erases the entry instead.
    std::map<DeviceTypes_t, ModelCatalogue::ModelCreator> byType;
};

// The one shared instance is built on the first call, and the language makes that first
// construction safe between threads. All users go through this function and then lock the mutex
// themselves; nothing is locked on return.
TestCreators& testCreators()
{
    static TestCreators creators;
    return creators;
}

} // namespace

// The table is built once, on the first call, and stays unchanged afterwards, so references and
// row pointers into it stay valid while the program runs. The position of a row matters: find uses
// the type's number as the index. The rows run from 0 to 58, and a row inserted out of step with
// the enum would make find answer null for every type whose row was shifted.
const std::vector<ModelCatalogueEntry_t>& ModelCatalogue::entries()
{
    // Types 0-19 are reached through an Opal Kelly module, 20-21 through the
    // USB data board (20 is a board whose firmware must be upgraded before
    // it can be driven), 22-58 through the FTDI chips. A row without a
    // create function is a type whose model class is not part of the
    // library.
    // clang-format off
    static const std::vector<ModelCatalogueEntry_t> table = {
        // type                                    back end                 create
        {TypeQuarro_ZQ1c_prot_v01_fw_v01,          BackEnd_t::OpalKelly,    &build<TavuQuarro_ZQ1c_prot_v01_fw_v01>},
        {TypePellin_V01,                           BackEnd_t::OpalKelly,    &build<TavuPellin_V01>},
        {TypePellin_SR7p5kHz_V01,                  BackEnd_t::OpalKelly,    &build<TavuPellin_SR7p5kHz_V01>},
        {TypeHarvel_prot_v01_fw_v02,               BackEnd_t::OpalKelly,    &build<TavuHarvel_prot_v01_fw_v02>},
        {TypeHarvel_prot_v04_fw_v03,               BackEnd_t::OpalKelly,    &build<TavuHarvel_prot_v04_fw_v03>},
        {TypeHarvel_prot_v04_fw_v04,               BackEnd_t::OpalKelly,    &build<TavuHarvel_prot_v04_fw_v04>},
        {TypeHarvel_prot_v04_fw_v05,               BackEnd_t::OpalKelly,    &build<TavuHarvel_prot_v04_fw_v05>},
        {TypeHarvel_prot_v05_fw_v06,               BackEnd_t::OpalKelly,    &build<TavuHarvel_prot_v05_fw_v06>},
        {TypeHarvel_ZQ3c_prot_v06_fw_v01,          BackEnd_t::OpalKelly,    &build<TavuHarvel_ZQ3c_prot_v06_fw_v01>},
        {TypeTormid_prot_v04_fw_v03,               BackEnd_t::OpalKelly,    &build<TavuTormid_prot_v04_fw_v03>},
        {TypeTestBoardZq3ab,                       BackEnd_t::OpalKelly,    &build<TavuTestBoardZq3ab>},
        {TypeTestBoardZq3c,                        BackEnd_t::OpalKelly,    &build<TavuTestBoardZq3c>},
        {TypeTestBoardZq3d,                        BackEnd_t::OpalKelly,    &build<TavuTestBoardZq3d>},
        {TypeDunsel_PCBV01_V02,                    BackEnd_t::OpalKelly,    &build<TavuDunsel_PCBV01_V02>},
        {TypeDunsel_PCBV02_V02,                    BackEnd_t::OpalKelly,    &build<TavuDunsel_PCBV02_V02>},
        {TypeKorvil_PCBV01_V03,                    BackEnd_t::OpalKelly,    &build<TavuKorvil_PCBV01_V03>},
        {TypeKorvil_PCBV03_V04,                    BackEnd_t::OpalKelly,    &build<TavuKorvil_PCBV03_V04>},
        {TypeKorvil_SB_PCBV01_V05,                 BackEnd_t::OpalKelly,    &build<TavuKorvil_SB_PCBV01_V05>},
        {TypeKorvil_QuadAnalog_PCBV01_V05,         BackEnd_t::OpalKelly,    &build<TavuKorvil_QuadAnalog_PCBV01_V05>},
        {TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05,  BackEnd_t::OpalKelly,    &build<TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05>},
        {TypeSabrelOldFw,                          BackEnd_t::UsbDataBoard, nullptr},
        {TypeSabrel_V01,                           BackEnd_t::UsbDataBoard, &build<TavuSabrel_V01>},
        {TypeMirelZQ1D_V04,                        BackEnd_t::Ftdi,         &build<TravikMirelZQ1D_V04>},
        {TypeMirelZQ1D_V03,                        BackEnd_t::Ftdi,         &build<TravikMirelZQ1D_V03>},
        {TypeMirelZQ1D_V02,                        BackEnd_t::Ftdi,         &build<TravikMirelZQ1D_V02>},
        {TypeMirelZQ1D_V01,                        BackEnd_t::Ftdi,         &build<TravikMirelZQ1D_V01>},
        {TypeMirelZQ1D_V00,                        BackEnd_t::Ftdi,         &build<TravikMirelZQ1D_V00>},
        {TypeMirelZQ1F_4D_PCBV03_V04,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4D_PCBV03_V04>},
        {TypeMirelZQ1F_4D_PCBV03_V03,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4D_PCBV03_V03>},
        {TypeMirelZQ1F_4D_PCBV03_V02,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4D_PCBV03_V02>},
        {TypeMirelZQ1F_4D_PCBV02_V04,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4D_PCBV02_V04>},
        {TypeMirelZQ1F_4D_PCBV02_V03,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4D_PCBV02_V03>},
        {TypeMirelZQ1F_4D_PCBV02_V02,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4D_PCBV02_V02>},
        {TypeMirelZQ1F_4D_PCBV02_V01,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4D_PCBV02_V01>},
        {TypeMirelZQ2E,                            BackEnd_t::Ftdi,         &build<TravikMirelZQ2E>},
        {TypeMirelZQ1F_4E_PCBV03_V04,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4E_PCBV03_V04>},
        {TypeMirelZQ1F_4E_PCBV03_V03,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4E_PCBV03_V03>},
        {TypeMirelZQ1F_4E_PCBV03_V02,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4E_PCBV03_V02>},
        {TypeMirelZQ1F_4E_PCBV02_V04,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4E_PCBV02_V04>},
        {TypeMirelZQ1F_4E_PCBV02_V03,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4E_PCBV02_V03>},
        {TypeMirelZQ1F_4E_PCBV02_V02,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4E_PCBV02_V02>},
        {TypeMirelZQ1F_4E_PCBV02_V01,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4E_PCBV02_V01>},
        {TypeMirelZQ1F_4E_PCBV02_V00,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4E_PCBV02_V00>},
        {TypeMirelZQ2F,                            BackEnd_t::Ftdi,         &build<TravikMirelZQ2F>},
        {TypeMirelZQ1F_4F_PCBV01_AnalogOut_V01,    BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01>},
        {TypeMirelZQ1F_4F_PCBV03_V04,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4F_PCBV03_V04>},
        {TypeMirelZQ1F_4F_PCBV02_V04,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4F_PCBV02_V04>},
        {TypeMirelZQ1F_4F_PCBV03_V03,              BackEnd_t::Ftdi,         &build<TravikMirelZQ1F_4F_PCBV03_V03>},
        {TypeFenraZQ2F,                            BackEnd_t::Ftdi,         &build<TravikFenraZQ2F>},
        {TypeFenraDurvane,                         BackEnd_t::Ftdi,         nullptr},
        {TypeGorskDurvane,                         BackEnd_t::Ftdi,         nullptr},
        {TypeFenraDurvane_zq3ab,                   BackEnd_t::Ftdi,         nullptr},
        {TypeGorskDurvane_zq3ab,                   BackEnd_t::Ftdi,         nullptr},
        {TypeGorskDurvane_zq3ab_artix7_PCBV02_V02, BackEnd_t::Ftdi,         nullptr},
        {TypeGorskDurvane_zq3ab_artix7_PCBV02_V01, BackEnd_t::Ftdi,         nullptr},
        {TypeGorskDurvane_zq3ab_artix7_PCBV01,     BackEnd_t::Ftdi,         nullptr},
        {TypeGorskDurvane_zq3cd_artix7_PCBV02,     BackEnd_t::Ftdi,         nullptr},
        {TypeGorskDurvane_zq3cd_artix7_PCBV01,     BackEnd_t::Ftdi,         nullptr},
        {TypeMirelWenz,                            BackEnd_t::Ftdi,         &build<TravikMirelWenz>},
    };
    // clang-format on
    return table;
}

// Looks the row up by position instead of searching, then checks that the row really belongs to
// the type. The pointer returned refers into the static table, so the caller must not delete it.
const ModelCatalogueEntry_t* ModelCatalogue::find(DeviceTypes_t type)
{
    const std::vector<ModelCatalogueEntry_t>& table = entries();
    const auto index = static_cast<std::size_t>(type);
    // The tests run in this order so that table[index] is read only once the index is known to be
    // in range. With 59 rows, type 58 finds the last row, while 59 and -1 both give null. The last
    // test catches a row that is out of step with the enum, which would otherwise build the wrong
    // model.
    if (type < 0 || index >= table.size() || table[index].type != type) {
        return nullptr;
    }
    return &table[index];
}

// Picks the builder in two steps: a creator set for the type comes first, then the row's own
// function. The model it returns is not connected yet, and null means that there is no model for
// this type. Exceptions from the builder pass through to connectDevice.
std::unique_ptr<MessageDispatcher> ModelCatalogue::create(
    const ModelCatalogueEntry_t& entry, const std::string& deviceId)
{
    // Takes a copy of the creator so that it can run after the lock is released. Another thread
    // may replace or erase the map entry in the meantime without touching this copy.
    ModelCreator creator;
    {
        TestCreators& test = testCreators();
        // The inner block ends the lock before any model is built. The mutex is not recursive, so
        // a creator that itself called setModelCreator would deadlock if it ran under the lock,
        // and a slow constructor would hold up other threads.
        const std::lock_guard<std::mutex> lock(test.mutex);
        const auto found = test.byType.find(entry.type);
        if (found != test.byType.end()) {
            creator = found->second;
        }
    }
    if (creator) {
        // The creator's answer is final: a null from it does not fall back to the row's function.
        // A test can thus make a type look as if it had no model class, or supply a model for a
        // row whose create is null, such as TypeFenraDurvane.
        return creator(entry.type, deviceId);
    }
    return entry.create != nullptr ? entry.create(deviceId) : nullptr;
}

// The model belongs to the local unique_ptr until connect succeeds, so each early return deletes
// whatever was built. The checks run from cheapest to costliest, and nothing is constructed until
// the type and its back end have been accepted.
ErrorCodes_t ModelCatalogue::connectDevice(DeviceTypes_t type, BackEnd_t backEnd,
    const std::string& deviceId, MessageDispatcher*& device, std::string fwPath)
{
    // Checked before the type is looked up, so a pointer that is already set gives this error even
    // for an unknown type.
    if (device != nullptr) {
        return ErrorDeviceAlreadyConnected;
    }
    const ModelCatalogueEntry_t* entry = find(type);
    // The row must exist before its back end is compared. Asking for TypeSabrel_V01 through
    // BackEnd_t::Ftdi is refused here although the row exists, because that type is reached
    // through the USB data board.
    if (entry == nullptr || entry->backEnd != backEnd) {
        return ErrorDeviceTypeNotRecognized;
    }
    std::unique_ptr<MessageDispatcher> model;
    // Only std::bad_alloc becomes an error code; any other exception from a constructor goes on to
    // the caller. In both cases device is still null, as it is set only after the build.
    try {
        model = create(*entry, deviceId);
    } catch (const std::bad_alloc&) {
        return ErrorMemoryInitialization;
    }
    // Reached for a row without a create function and for a test creator that answered null; both
    // look like an unknown type to the caller.
    if (!model) {
        return ErrorDeviceTypeNotRecognized;
    }
    // The caller sees the device while it connects, as the back ends hand
    // it out; it owns it only once connect has succeeded.
    device = model.get();
    const ErrorCodes_t result = model->connect(std::move(fwPath));
    // Any code other than Success counts as a failure and costs the caller the device.
    if (result != Success) {
        // Must run while the model still exists: the unique_ptr deletes it when this function
        // returns.
        model->deinitialize();
        // Without this the caller would be left with a pointer to the model that is deleted on
        // return.
        device = nullptr;
        return result;
    }
    // device already holds this address; what matters is release, which stops the unique_ptr from
    // deleting the model on return.
    device = model.release();
    return Success;
}

// Affects only models built later: a create that has already copied its creator finishes with the
// old one. The type is not checked against the catalogue, and a creator set for a number without a
// row is never called, since connectDevice rejects that number first.
void ModelCatalogue::setModelCreator(DeviceTypes_t type, ModelCreator creator)
{
    TestCreators& test = testCreators();
    const std::lock_guard<std::mutex> lock(test.mutex);
    if (creator) {
        // Inserts the creator or replaces the one set earlier for this type.
        test.byType[type] = std::move(creator);
    } else {
        // Erasing a type that has no creator does nothing, so restoring twice is harmless.
        test.byType.erase(type);
    }
}

// Empties the map under the lock, after which each type is built by its row again. Creators
// outlive the test that set them until this or an empty setModelCreator removes them.
void ModelCatalogue::resetModelCreators()
{
    TestCreators& test = testCreators();
    const std::lock_guard<std::mutex> lock(test.mutex);
    test.byType.clear();
}
