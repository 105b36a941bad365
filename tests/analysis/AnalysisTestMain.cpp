// The analysis tests run with an application object, so that the consumer
// threads and their signals work as in the program, and register the value
// types that cross threads under the names the program registers them with.

#include "analysis/StatisticsResult.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/PlotMessage.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<PlotMessage>("PlotMessage");
    qRegisterMetaType<StatisticsResultWrapper>("StatisticsResultWrapper");
    // Ring reads give up after ten waits; short waits keep the tests fast.
    DeviceDataBuffer::setWaitSliceMs(5);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
