// The analysis tests run with an application object, so that the consumers'
// timers and queued signals work as in the program, and register the plot
// message type under the name the program registers it with.

#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/PlotMessage.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<PlotMessage>("PlotMessage");
    // Ring reads give up after ten waits; short waits keep the tests fast.
    DeviceDataBuffer::setWaitSliceMs(5);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
