// The model catalogue: every device type is listed once with its back end,
// a type without a model class is not recognised by the one connect path,
// the listed classes build unconnected models of their id, and a test's
// creator stands in for one type only.

#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/RecordingDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <set>
#include <string>

namespace {

// The back end the types are reached through: 0-19 Opal Kelly modules,
// 20-21 the USB data board, 22-58 the FTDI chips.
BackEnd_t backEndOf(int type)
{
    if (type <= TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05) {
        return BackEnd_t::OpalKelly;
    }
    if (type <= TypeSabrel_V01) {
        return BackEnd_t::UsbDataBoard;
    }
    return BackEnd_t::Ftdi;
}

class ModelCatalogueTest : public ::testing::Test {
protected:
    void TearDown() override { ModelCatalogue::resetModelCreators(); }
};

TEST_F(ModelCatalogueTest, EveryDeviceTypeIsListedOnceInTypeOrderWithItsBackEnd)
{
    const std::vector<ModelCatalogueEntry_t>& entries = ModelCatalogue::entries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(DeviceTypesNum));
    std::set<int> seen;
    for (std::size_t t = 0; t < entries.size(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(entries[t].type, static_cast<DeviceTypes_t>(t));
        EXPECT_TRUE(seen.insert(entries[t].type).second);
        EXPECT_EQ(entries[t].backEnd, backEndOf(static_cast<int>(t)));
        EXPECT_EQ(ModelCatalogue::find(entries[t].type), &entries[t]);
    }
    EXPECT_EQ(ModelCatalogue::find(static_cast<DeviceTypes_t>(-1)), nullptr);
    EXPECT_EQ(ModelCatalogue::find(DeviceTypesNum), nullptr);

    // The board whose firmware must be upgraded first has no model class.
    EXPECT_EQ(ModelCatalogue::find(TypeSabrelOldFw)->create, nullptr);
}

TEST_F(ModelCatalogueTest, ATypeWithoutAModelClassOrOfAnotherBackEndIsNotRecognised)
{
    for (const ModelCatalogueEntry_t& entry : ModelCatalogue::entries()) {
        SCOPED_TRACE(entry.type);
        // Through another back end no type is built, whether it has a class
        // or not.
        for (BackEnd_t other : {BackEnd_t::OpalKelly, BackEnd_t::UsbDataBoard, BackEnd_t::Ftdi}) {
            if (other == entry.backEnd) {
                continue;
            }
            MessageDispatcher* device = nullptr;
            EXPECT_EQ(ModelCatalogue::connectDevice(entry.type, other, "ID", device, "FW"),
                ErrorDeviceTypeNotRecognized);
            EXPECT_EQ(device, nullptr);
        }
        if (entry.create == nullptr) {
            MessageDispatcher* device = nullptr;
            EXPECT_EQ(ModelCatalogue::connectDevice(entry.type, entry.backEnd, "ID", device, "FW"),
                ErrorDeviceTypeNotRecognized);
            EXPECT_EQ(device, nullptr);
        }
    }
    MessageDispatcher* device = nullptr;
    EXPECT_EQ(
        ModelCatalogue::connectDevice(DeviceTypesNum, BackEnd_t::OpalKelly, "ID", device, "FW"),
        ErrorDeviceTypeNotRecognized);
    EXPECT_EQ(device, nullptr);
}

TEST_F(ModelCatalogueTest, EveryListedClassBuildsAnUnconnectedModelOfItsId)
{
    int classes = 0;
    for (const ModelCatalogueEntry_t& entry : ModelCatalogue::entries()) {
        if (entry.create == nullptr) {
            continue;
        }
        SCOPED_TRACE(entry.type);
        ++classes;
        const std::unique_ptr<MessageDispatcher> model = entry.create("SERIAL0001");
        ASSERT_NE(model, nullptr);
        std::string id;
        EXPECT_EQ(model->getDeviceId(id), Success);
        EXPECT_EQ(id, "SERIAL0001");
        std::vector<BoardModel*> boards{nullptr};
        EXPECT_EQ(model->getBoardModels(boards), Success);
        EXPECT_TRUE(boards.empty()) << "channel data exist only once connected";
    }
    EXPECT_GE(classes, 2);
}

TEST_F(ModelCatalogueTest, ATestCreatorStandsInForItsTypeOnly)
{
    int built = 0;
    ModelCatalogue::setModelCreator(
        TypeMirelZQ1D_V04, [&built](DeviceTypes_t type, const std::string& id) {
            EXPECT_EQ(type, TypeMirelZQ1D_V04);
            ++built;
            return std::make_unique<tavu_test::RecordingDevice>(id);
        });

    MessageDispatcher* device = nullptr;
    ASSERT_EQ(ModelCatalogue::connectDevice(TypeMirelZQ1D_V04, BackEnd_t::Ftdi, "FT1", device, ""),
        Success);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(built, 1);
    delete device;

    // Another type keeps the catalogue's row: its class, which finds no
    // chip FT1 to open.
    device = nullptr;
    EXPECT_EQ(ModelCatalogue::connectDevice(TypeMirelZQ1D_V03, BackEnd_t::Ftdi, "FT1", device, ""),
        ErrorDeviceConnectionFailed);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(built, 1);

    // Memory that runs out while the model is built answers its code.
    ModelCatalogue::setModelCreator(TypeMirelZQ1D_V03,
        [](DeviceTypes_t, const std::string&) -> std::unique_ptr<MessageDispatcher> {
            throw std::bad_alloc();
        });
    EXPECT_EQ(ModelCatalogue::connectDevice(TypeMirelZQ1D_V03, BackEnd_t::Ftdi, "FT1", device, ""),
        ErrorMemoryInitialization);
    EXPECT_EQ(device, nullptr);

    // An empty creator gives the type back to the catalogue.
    ModelCatalogue::setModelCreator(TypeMirelZQ1D_V04, nullptr);
    EXPECT_EQ(ModelCatalogue::connectDevice(TypeMirelZQ1D_V04, BackEnd_t::Ftdi, "FT1", device, ""),
        ErrorDeviceConnectionFailed);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(built, 1);
}

} // namespace
