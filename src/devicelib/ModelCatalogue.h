#ifndef TAVU_DEVICELIB_MODELCATALOGUE_H
#define TAVU_DEVICELIB_MODELCATALOGUE_H

// The model catalogue: one row per device type, {type, back end, create
// function}, the only place where model classes are named outside their
// own files. Every connect path builds its model here and hands it out
// through one connect-or-delete path.
//
// Adding a model class is one row (its create function) in
// ModelCatalogue.cpp and the include of its header there.

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/ErrorCodes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MessageDispatcher;

// The back end through which a device type is reached.
enum class BackEnd_t { OpalKelly, UsbDataBoard, Ftdi };

// Builds the unconnected model object of one type for a device id.
using ModelCreateFunction_t = std::unique_ptr<MessageDispatcher> (*)(const std::string& deviceId);

// One row of the catalogue; create is null for a type whose model class is
// not part of the library.
struct ModelCatalogueEntry_t {
    DeviceTypes_t type;
    BackEnd_t backEnd;
    ModelCreateFunction_t create;
};

class ModelCatalogue {
public:
    // Every device type once, in type order (row t is type t).
    static const std::vector<ModelCatalogueEntry_t>& entries();
    // The row of a type; null for a number that names no type.
    static const ModelCatalogueEntry_t* find(DeviceTypes_t type);

    // Builds the model of type for deviceId and connects it with fwPath:
    //   ErrorDeviceAlreadyConnected   device is not null (left untouched)
    //   ErrorDeviceTypeNotRecognized  no such type, a type of another back
    //                                 end, or a type without a model class
    //   ErrorMemoryInitialization     memory ran out while building it
    //   otherwise                     the code of the model's connect; on a
    //                                 failure the model is deinitialized and
    //                                 deleted and device is null again.
    // device holds the model while it connects; on success the caller owns
    // it (disconnect, then delete).
    static ErrorCodes_t connectDevice(DeviceTypes_t type, BackEnd_t backEnd,
        const std::string& deviceId, MessageDispatcher*& device, std::string fwPath);

    // For tests of the connect paths: builds the model of one type with
    // creator instead of the catalogue's create function (a null answer
    // counts as no model class); an empty creator restores the catalogue's.
    // resetModelCreators restores every type's. Safe from any thread.
    using ModelCreator
        = std::function<std::unique_ptr<MessageDispatcher>(DeviceTypes_t, const std::string&)>;
    static void setModelCreator(DeviceTypes_t type, ModelCreator creator);
    static void resetModelCreators();

private:
    // The model of a row, by the creator a test set or the row's function.
    static std::unique_ptr<MessageDispatcher> create(
        const ModelCatalogueEntry_t& entry, const std::string& deviceId);
};

#endif
