#ifndef TAVU_TESTS_SUPPORT_INERTDEVICE_H
#define TAVU_TESTS_SUPPORT_INERTDEVICE_H

// A device with no transport behind it: connecting, the connection steps and
// the worker threads all succeed and do nothing. Test and benchmark devices
// derive from it and override only what they exercise.

#include "devicelib/core/MessageDispatcher.h"

#include <string>
#include <utility>

namespace tavu_test {

class InertDevice : public MessageDispatcher {
public:
    explicit InertDevice(std::string id)
        : MessageDispatcher(std::move(id))
    { }

    ErrorCodes_t connect(std::string /*fwPath*/) override { return Success; }
    void deinitialize() override { }
    ErrorCodes_t disconnect() override { return Success; }
    ErrorCodes_t setRxMessageTypeEnabled(uint16_t /*messageType*/, bool /*enabled*/) override
    {
        return Success;
    }

    ErrorCodes_t openConnection(std::string /*fwPath*/) override { return Success; }
    ErrorCodes_t allocateBuffers() override { return Success; }
    void startWorkerThreads() override { }
    ErrorCodes_t runResetSequence() override { return Success; }
    ErrorCodes_t closeConnection() override { return Success; }
    void freeBuffers() override { }
    void joinWorkerThreads() override { }
};

} // namespace tavu_test

#endif
