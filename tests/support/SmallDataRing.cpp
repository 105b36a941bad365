// Linked into the test programs that use the data pipeline: the ring of
// acquired rows holds at most 2^22 values per plane (40 MiB for both)
// instead of the program's 2^25 (320 MiB). Tests that check the ring's
// capacity rule set the program's limit themselves.
#include "pipeline/DeviceDataBuffer.h"

namespace {

const bool SmallDataRing = (DeviceDataBuffer::setMaxPlaneValues(0x400000), true);

} // namespace
