// The pipeline tests run with an application object, so that timers and
// queued signals work as in the program.

#include "pipeline/DeviceDataBuffer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Ring reads give up after ten waits; short waits keep the tests fast.
    DeviceDataBuffer::setWaitSliceMs(5);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
