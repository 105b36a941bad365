#ifndef TAVU_DEVICELIB_PLATFORM_D2XX_D2XXHANDLES_H
#define TAVU_DEVICELIB_PLATFORM_D2XX_D2XXHANDLES_H

// The inside of the D2XX substitute that the MPSSE substitute shares: an
// open chip channel and the table of open handles. Not for the device
// library: it reaches the chips only through D2xx.h and Mpsse.h.

#include "devicelib/platform/d2xx/D2xx.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace sim {
class SimulatedFtdiChip;
} // namespace sim

// One open chip channel: the chip and the session number it handed out.
class D2xx {
public:
    D2xx(std::shared_ptr<sim::SimulatedFtdiChip> chip, uint64_t session)
        : chip(std::move(chip))
        , session(session)
    { }
    const std::shared_ptr<sim::SimulatedFtdiChip> chip;
    const uint64_t session;
};

namespace d2xx {

// The handles that are open. A call looks its handle up here and keeps the
// object alive while it runs, so a stale or foreign pointer is answered with
// FtInvalidHandle instead of being used, and a close from another thread
// cannot free a handle under a running call.
class OpenHandles {
public:
    void add(const std::shared_ptr<D2xx>& handle)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        handles_.emplace(handle.get(), handle);
    }
    std::shared_ptr<D2xx> find(FtHandle handle) const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handles_.find(handle);
        return it != handles_.end() ? it->second : nullptr;
    }
    void remove(FtHandle handle)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        handles_.erase(handle);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<FtHandle, std::shared_ptr<D2xx>> handles_;
};

// The process's table (never destroyed: device threads may close handles
// while the program ends).
OpenHandles& openHandles();

} // namespace d2xx

#endif
