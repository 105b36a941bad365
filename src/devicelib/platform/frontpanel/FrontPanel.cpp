/*
 * Implements the Opal Kelly library calls on top of the simulated modules in the device registry.
 * A handle holds one session, a module and the number it gave out on opening, or nothing.
 * okFrontPanel_OpenBySerial fills it, calls on the open module work on a copy of it, and closing,
 * destructing or opening again takes it out and closes the module. The lock is held only while the
 * session is copied or exchanged.
 */
#include "devicelib/platform/frontpanel/FrontPanel.h"

#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

using sim::SimulatedBackEnd;
using sim::SimulatedDevice;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedOpalKellyModule;

// A library session: at most one module open, by the session number the
// module handed out. The lock guards these two members only; calls on the
// module run outside it, so that closing the handle can interrupt a pipe
// read that is waiting for data.
class FrontPanel {
public:
    // A null module means that nothing is open; the id has a meaning only together with a module.
    struct Session {
        std::shared_ptr<SimulatedOpalKellyModule> module;
        uint64_t id = 0;
    };

    // Returns a copy, whose shared pointer keeps the module object alive for the rest of the call
    // even if another thread empties the handle meanwhile.
    Session current() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return session_;
    }

    // Takes the session out and empties the handle under one lock. When two threads close at once,
    // one gets the session and the other an empty one, so the module is closed once for it.
    Session release()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        Session s = session_;
        session_ = Session();
        return s;
    }

    // Replaces the session without closing the previous one, so callers must have released that
    // before.
    void set(const Session& s)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        session_ = s;
    }

private:
    mutable std::mutex mutex_;
    Session session_;
};

namespace {

// The attached modules that are listed now, in attach order.
std::vector<std::shared_ptr<SimulatedOpalKellyModule>> listedModules()
{
    std::vector<std::shared_ptr<SimulatedOpalKellyModule>> modules;
    for (const std::shared_ptr<SimulatedDevice>& device :
        SimulatedDeviceRegistry::global().devices(SimulatedBackEnd::OpalKelly)) {
        auto module = std::dynamic_pointer_cast<SimulatedOpalKellyModule>(device);
        if (module && module->listed()) {
            modules.push_back(std::move(module));
        }
    }
    return modules;
}

void closeSession(const FrontPanel::Session& s)
{
    // An empty session is skipped, which makes closing a handle with nothing open harmless.
    if (s.module) {
        s.module->close(s.id);
    }
}

} // namespace

FrontPanelHandle okFrontPanel_Construct()
{
    return new (std::nothrow) FrontPanel();
}

void okFrontPanel_Destruct(FrontPanelHandle handle)
{
    if (handle == nullptr) {
        return;
    }
    // The module is closed before the handle is freed. No other thread may still be inside a call
    // on this handle, since the delete destroys the lock as well.
    closeSession(handle->release());
    delete handle;
}

int okFrontPanel_GetDeviceCount(FrontPanelHandle handle)
{
    if (handle == nullptr) {
        return 0;
    }
    // The handle only has to be non-null; the count comes from the registry and is the same
    // whichever handle asks.
    return static_cast<int>(listedModules().size());
}

int okFrontPanel_GetDeviceListSerial(
    FrontPanelHandle handle, int index, char* serial, std::size_t capacity)
{
    if (serial == nullptr || capacity == 0) {
        return FrontPanelInvalidArgument;
    }
    serial[0] = '\0';
    if (handle == nullptr || index < 0) {
        return FrontPanelInvalidArgument;
    }
    const auto modules = listedModules();
    if (static_cast<std::size_t>(index) >= modules.size()) {
        return FrontPanelInvalidArgument;
    }
    const std::string& text = modules[static_cast<std::size_t>(index)]->serial();
    // The smallest of three limits counts: a serial of 14 characters with a capacity of 8 gives
    // min(14, 10, 7), so 7 characters and the terminating zero.
    const std::size_t n = std::min({text.size(), FrontPanelSerialLength, capacity - 1});
    std::memcpy(serial, text.data(), n);
    serial[n] = '\0';
    return FrontPanelNoError;
}

int okFrontPanel_OpenBySerial(FrontPanelHandle handle, const char* serial)
{
    if (handle == nullptr || serial == nullptr) {
        return FrontPanelInvalidArgument;
    }
    // The old session ends before the new serial is looked up, so a failed open leaves the handle
    // with no module, not with the previous one.
    closeSession(handle->release());
    auto module = SimulatedDeviceRegistry::global().findAs<SimulatedOpalKellyModule>(serial);
    if (!module) {
        return FrontPanelDeviceNotFound;
    }
    FrontPanel::Session s;
    const int result = module->open(s.id);
    if (result != FrontPanelNoError) {
        return result;
    }
    // The module is put into the session only after it has opened, so the handle does not come to
    // hold a session that was refused.
    s.module = std::move(module);
    handle->set(s);
    return FrontPanelNoError;
}

int okFrontPanel_ConfigureFPGA(FrontPanelHandle handle, const char* path)
{
    if (handle == nullptr || path == nullptr) {
        return FrontPanelInvalidArgument;
    }
    const FrontPanel::Session s = handle->current();
    if (!s.module) {
        return FrontPanelDeviceNotOpen;
    }
    return s.module->configure(s.id, path);
}

int okFrontPanel_IsFrontPanelEnabled(FrontPanelHandle handle)
{
    if (handle == nullptr) {
        return 0;
    }
    const FrontPanel::Session s = handle->current();
    return s.module && s.module->frontPanelEnabled(s.id) ? 1 : 0;
}

int okFrontPanel_IsBoardReady(FrontPanelHandle handle)
{
    if (handle == nullptr) {
        return 0;
    }
    const FrontPanel::Session s = handle->current();
    // Tested from left to right: a module must be open and its design must answer before its own
    // readiness report counts.
    return s.module && s.module->frontPanelEnabled(s.id) && s.module->reportsReady() ? 1 : 0;
}

int okFrontPanel_WriteRegisters(
    FrontPanelHandle handle, uint32_t count, const FrontPanelRegisterEntry* entries)
{
    if (handle == nullptr) {
        return FrontPanelInvalidArgument;
    }
    const FrontPanel::Session s = handle->current();
    if (!s.module) {
        return FrontPanelDeviceNotOpen;
    }
    return s.module->writeRegisters(s.id, entries, count);
}

int okFrontPanel_ActivateTriggerIn(FrontPanelHandle handle, int endpoint, int bit)
{
    if (handle == nullptr) {
        return FrontPanelInvalidArgument;
    }
    const FrontPanel::Session s = handle->current();
    if (!s.module) {
        return FrontPanelDeviceNotOpen;
    }
    return s.module->activateTriggerIn(s.id, endpoint, bit);
}

int64_t okFrontPanel_ReadFromBlockPipeOut(
    FrontPanelHandle handle, int endpoint, int blockSize, int64_t length, unsigned char* data)
{
    if (handle == nullptr) {
        return FrontPanelInvalidArgument;
    }
    const FrontPanel::Session s = handle->current();
    if (!s.module) {
        return FrontPanelDeviceNotOpen;
    }
    // Runs on the copied session without the lock. A waiting read would otherwise block
    // okFrontPanel_Close from another thread, which needs the lock to take the session out before
    // it can close the module.
    return s.module->readPipeOut(s.id, endpoint, blockSize, length, data);
}

void okFrontPanel_Close(FrontPanelHandle handle)
{
    if (handle != nullptr) {
        closeSession(handle->release());
    }
}
