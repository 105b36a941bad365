/*
 * Finds the attached boards, opens one by its index and hands out its endpoints. open builds a
 * link of board and session, which every endpoint shares, and publishes it together with the
 * endpoint list under the mutex. close takes both away again but keeps the endpoint objects.
 * Methods that talk to the board first copy the link under the mutex, then call the board without
 * holding it.
 */
#include "devicelib/platform/cyapi/UsbDevice.h"

#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"

#include <algorithm>
#include <cctype>

namespace cyapi {

const char* const DataBoardInterfaceId = "{AE18AA60-7F6A-11D4-97DD-00010229B959}";

namespace {

constexpr int MaxDevices = 255;

bool sameInterface(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter too: toupper is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x))
            == std::toupper(static_cast<unsigned char>(y));
    });
}

// The boards on the list now, in the order they were attached.
std::vector<std::shared_ptr<sim::SimulatedUsbDataBoard>> listedBoards()
{
    std::vector<std::shared_ptr<sim::SimulatedUsbDataBoard>> boards;
    for (const auto& device :
        sim::SimulatedDeviceRegistry::global().devices(sim::SimulatedBackEnd::UsbDataBoard)) {
        // Null for a device of another class, which is then skipped.
        auto board = std::dynamic_pointer_cast<sim::SimulatedUsbDataBoard>(device);
        if (board && board->listed()) {
            boards.push_back(std::move(board));
            // Boards beyond this limit are neither counted nor can they be opened.
            if (boards.size() == static_cast<std::size_t>(MaxDevices)) {
                break;
            }
        }
    }
    return boards;
}

} // namespace

UsbDevice::UsbDevice(const std::string& interfaceId)
    : UsbDevice(interfaceId, false)
{ }

UsbDevice::UsbDevice(const std::string& interfaceId, bool fx3Handle)
    : interfaceMatches_(sameInterface(interfaceId, DataBoardInterfaceId))
    , fx3Handle_(fx3Handle)
{
    // The first board on the list, when there is one.
    open(0);
}

UsbDevice::~UsbDevice()
{
    close();
}

int UsbDevice::deviceCount() const
{
    // The list is made anew at each call, so an index may mean another board once boards come or
    // go.
    return interfaceMatches_ ? static_cast<int>(listedBoards().size()) : 0;
}

bool UsbDevice::open(int index)
{
    // The old board is released before the index is checked, so a failed open leaves the handle
    // with no board.
    close();
    if (!interfaceMatches_ || index < 0) {
        return false;
    }
    const auto boards = listedBoards();
    if (static_cast<std::size_t>(index) >= boards.size()) {
        return false;
    }
    // Kept writable until the board's open has dealt with the session; from then on it is shared
    // as const.
    auto link = std::make_shared<UsbLink>();
    link->board = boards[static_cast<std::size_t>(index)];
    if (!link->board->open(link->session, fx3Handle_)) {
        return false;
    }
    std::shared_ptr<const UsbLink> shared = link;
    // Built in a local list outside the lock, so other threads see either no endpoints or the
    // complete set.
    std::vector<std::unique_ptr<UsbEndpoint>> endpoints;
    for (const auto& info : link->board->endpoints(link->session)) {
        if (info.transferKind == static_cast<uint8_t>(UsbTransferKind::Control)) {
            endpoints.push_back(std::make_unique<UsbControlEndpoint>(shared, info.maxPacketSize));
        } else {
            endpoints.push_back(
                std::make_unique<UsbBulkEndpoint>(shared, info.address, info.maxPacketSize));
        }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    link_ = shared;
    endpoints_.swap(endpoints);
    return true;
}

void UsbDevice::close()
{
    // Taking the link under the lock makes a second close find null and do nothing.
    std::shared_ptr<const UsbLink> link;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        link.swap(link_);
        for (auto& e : endpoints_) {
            // Each retired endpoint still holds its link, and so its board object. They add up
            // with every reopening until the handle is destroyed.
            retired_.push_back(std::move(e));
        }
        endpoints_.clear();
    }
    // Called after the mutex is released, so that other threads can use the handle while the board
    // closes the session.
    if (link && link->board) {
        link->board->close(link->session);
    }
}

bool UsbDevice::isOpen() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return link_ != nullptr;
}

bool UsbDevice::isBoardReady() const
{
    const std::shared_ptr<const UsbLink> l = link();
    return l != nullptr && l->board != nullptr && l->board->reportsReady();
}

std::wstring UsbDevice::serialNumber() const
{
    const std::shared_ptr<const UsbLink> l = link();
    if (!l) {
        return std::wstring();
    }
    const std::string& serial = l->board->serial();
    std::wstring wide;
    wide.reserve(serial.size());
    for (char c : serial) {
        // Widened byte by byte, without decoding. Going through unsigned char keeps a byte such as
        // 0xE9 at 0x00E9 instead of extending its sign.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

int UsbDevice::endpointCount() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(endpoints_.size());
}

std::vector<UsbEndpoint*> UsbDevice::endpoints() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UsbEndpoint*> list;
    for (const auto& e : endpoints_) {
        // The handle keeps ownership; callers must not delete these pointers.
        list.push_back(e.get());
    }
    return list;
}

UsbEndpoint* UsbDevice::endpoint(int i) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (i < 0 || static_cast<std::size_t>(i) >= endpoints_.size()) {
        return nullptr;
    }
    return endpoints_[static_cast<std::size_t>(i)].get();
}

UsbControlEndpoint* UsbDevice::controlEndpoint() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Relies on the board listing its control endpoint first; if another kind came first, the cast
    // would answer null.
    return endpoints_.empty() ? nullptr
                              : dynamic_cast<UsbControlEndpoint*>(endpoints_.front().get());
}

std::shared_ptr<const UsbLink> UsbDevice::link() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Returned as a copy, so the caller's board stays alive even if close drops the handle's own
    // reference meanwhile.
    return link_;
}

} // namespace cyapi
