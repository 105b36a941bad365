#ifndef TAVU_TESTS_DEVICELIB_PLATFORM_USBBOARDHOST_H
#define TAVU_TESTS_DEVICELIB_PLATFORM_USBBOARDHOST_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/platform/cyapi/UsbDevice.h"
#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "support/TestDataDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

// The host side of the USB data board as the tests drive it through the
// CyAPI substitute, written from the board's documented requests (request
// codes and message layouts are spelled out here on purpose, not taken from
// the board's own constants).

// <repository>/FW, from TAVU_TEST_DATA_DIR = <repository>/tests/data.
inline std::filesystem::path firmwareFolder()
{
    return std::filesystem::path(TAVU_TEST_DATA_DIR).parent_path().parent_path() / "FW";
}

// A board of the 10 MHz model reporting 11, 1, fw, with a 4 MiB FIFO.
inline std::shared_ptr<sim::SimulatedUsbDataBoard> makeUsbBoard(
    const std::string& serial, uint8_t fw = 11, std::size_t fifoBytes = 4u << 20)
{
    sim::SimulatedFpgaBoardModel model;
    EXPECT_TRUE(sim::SimulatedBoardModelCatalogue::find(TypeSabrel_V01, model));
    sim::SimulatedUsbBoardIdentity identity;
    identity.fwVersion = fw;
    return std::make_shared<sim::SimulatedUsbDataBoard>(serial, model, identity, fifoBytes);
}

inline void appendLe32(std::vector<uint8_t>& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

inline void setUpVendorRequest(cyapi::UsbControlEndpoint& ep, uint8_t code, bool in)
{
    ep.target = cyapi::UsbRequestTarget::Device;
    ep.requestType = cyapi::UsbRequestType::Vendor;
    ep.direction
        = in ? cyapi::UsbRequestDirection::FromDevice : cyapi::UsbRequestDirection::ToDevice;
    ep.requestCode = code;
    ep.value = 0;
    ep.index = 0;
}

// An in request; answers the transfer's success, with the bytes in answer
// and the reported length in length.
inline bool vendorIn(cyapi::UsbDevice& device, uint8_t code, int64_t size,
    std::vector<uint8_t>& answer, int64_t* reported = nullptr)
{
    cyapi::UsbControlEndpoint* ep = device.controlEndpoint();
    if (ep == nullptr) {
        return false;
    }
    setUpVendorRequest(*ep, code, true);
    answer.assign(static_cast<std::size_t>(size), 0xEE);
    int64_t length = size;
    const bool ok = ep->xferData(answer.data(), length);
    answer.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    if (reported != nullptr) {
        *reported = length;
    }
    return ok;
}

// A one-byte in request: the byte, or -1 when the transfer failed.
inline int vendorByte(cyapi::UsbDevice& device, uint8_t code)
{
    std::vector<uint8_t> answer;
    if (!vendorIn(device, code, 1, answer) || answer.size() != 1) {
        return -1;
    }
    return answer[0];
}

// An out request with 32-bit little-endian data words.
inline bool vendorOut(cyapi::UsbDevice& device, uint8_t code,
    const std::vector<uint32_t>& words = {}, int64_t* reported = nullptr)
{
    cyapi::UsbControlEndpoint* ep = device.controlEndpoint();
    if (ep == nullptr) {
        return false;
    }
    setUpVendorRequest(*ep, code, false);
    std::vector<uint8_t> data;
    for (uint32_t w : words) {
        appendLe32(data, w);
    }
    int64_t length = static_cast<int64_t>(data.size());
    const bool ok = ep->xferData(data.empty() ? nullptr : data.data(), length);
    if (reported != nullptr) {
        *reported = length;
    }
    return ok;
}

// The bulk endpoint of this direction (the last one listed), or null.
inline cyapi::UsbEndpoint* bulkEndpoint(cyapi::UsbDevice& device, bool in)
{
    cyapi::UsbEndpoint* found = nullptr;
    for (cyapi::UsbEndpoint* ep : device.endpoints()) {
        if (ep->transferKind() == cyapi::UsbTransferKind::Bulk && ep->isIn() == in) {
            found = ep;
        }
    }
    return found;
}

// A command message: sync, type, count, (register, value) pairs, each word
// least significant byte first.
inline std::vector<uint8_t> commandMessage(
    uint32_t type, const std::vector<std::pair<uint32_t, uint32_t>>& writes)
{
    std::vector<uint8_t> bytes;
    appendLe32(bytes, 0x5AA55AA5);
    appendLe32(bytes, type);
    appendLe32(bytes, static_cast<uint32_t>(writes.size()));
    for (const auto& w : writes) {
        appendLe32(bytes, w.first);
        appendLe32(bytes, w.second);
    }
    return bytes;
}

inline bool bulkOut(cyapi::UsbDevice& device, std::vector<uint8_t> bytes, int64_t* moved = nullptr)
{
    cyapi::UsbEndpoint* ep = bulkEndpoint(device, false);
    if (ep == nullptr) {
        return false;
    }
    int64_t length = static_cast<int64_t>(bytes.size());
    const bool ok = ep->xferData(bytes.data(), length);
    if (moved != nullptr) {
        *moved = length;
    }
    return ok;
}

// Reads flash bytes: 0xB7 with {address, length}, then a packet-mode IN
// transfer.
inline bool readFlash(
    cyapi::UsbDevice& device, uint32_t address, uint32_t length, std::vector<uint8_t>& bytes)
{
    cyapi::UsbEndpoint* in = bulkEndpoint(device, true);
    if (in == nullptr || !vendorOut(device, 0xB7, {address, length})) {
        return false;
    }
    bytes.assign(length, 0);
    int64_t n = length;
    const bool ok = in->xferData(bytes.data(), n, true);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return ok && n == length;
}

// Programs flash bytes: 0xBA with {address, length}, then the bytes in
// 1024-byte OUT transfers.
inline bool writeFlash(
    cyapi::UsbDevice& device, uint32_t address, const std::vector<uint8_t>& bytes)
{
    cyapi::UsbEndpoint* out = bulkEndpoint(device, false);
    if (out == nullptr
        || !vendorOut(device, 0xBA, {address, static_cast<uint32_t>(bytes.size())})) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::vector<uint8_t> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(done),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(done + 1024, bytes.size())));
        int64_t n = static_cast<int64_t>(chunk.size());
        if (!out->xferData(chunk.data(), n) || n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace tavu_test

#endif
