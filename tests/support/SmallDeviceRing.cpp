// Linked into every test program: the FPGA devices the tests connect use a
// sample ring of 2^22 values (8 MiB) instead of the program's 512 MiB. The
// ring's size plays no part in what the tests check (the tests of its wrap
// read the size of the ring they allocated), and mapping and marking 512 MiB
// per connection is most of the sanitizer builds' test time.
#include "devicelib/fpga/TavuDevice.h"

namespace {

const bool SmallDeviceRing = (TavuDevice::setRxDataRingSize(0x400000), true);

} // namespace
