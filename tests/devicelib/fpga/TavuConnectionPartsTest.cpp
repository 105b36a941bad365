// The link state and the worker threads of an FPGA-board device's
// connection, on their own.
#include "devicelib/fpga/TavuLinkState.h"
#include "devicelib/fpga/TavuWorkerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(TavuLinkState, LostBoardWeighsMoreThanADroppedMessage)
{
    TavuLinkState link;
    EXPECT_EQ(link.status(), Success);
    EXPECT_EQ(link.lostCode(), Success);

    link.setMessageDropped(true);
    EXPECT_EQ(link.status(), ErrorSendMessageFailed);
    EXPECT_EQ(link.lostCode(), Success);

    link.setLost(ErrorDeviceConnectionFailed);
    EXPECT_EQ(link.status(), ErrorDeviceConnectionFailed);
    EXPECT_EQ(link.lostCode(), ErrorDeviceConnectionFailed);

    // The board back, the dropped message still stands until the image is
    // written again.
    link.setLost(Success);
    EXPECT_EQ(link.status(), ErrorSendMessageFailed);
    link.setMessageDropped(false);
    EXPECT_EQ(link.status(), Success);
}

TEST(TavuWorkerThreads, EachBodyRunsOnItsOwnThreadUntilJoined)
{
    TavuWorkerThreads threads;
    EXPECT_FALSE(threads.isCommunicationThread());
    // Joining before a start is harmless.
    threads.join();

    std::atomic<bool> communicationSawItself{false};
    std::atomic<bool> parserSawCommunication{true};
    std::thread::id communicationId;
    std::thread::id parserId;
    ASSERT_TRUE(threads.start(
        [&] {
            communicationId = std::this_thread::get_id();
            communicationSawItself = threads.isCommunicationThread();
        },
        [&] {
            parserId = std::this_thread::get_id();
            parserSawCommunication = threads.isCommunicationThread();
        }));
    EXPECT_FALSE(threads.failed());
    EXPECT_FALSE(threads.isCommunicationThread());
    threads.join();
    EXPECT_FALSE(threads.communicationThread().joinable());
    EXPECT_FALSE(threads.parserThread().joinable());
    EXPECT_TRUE(communicationSawItself);
    EXPECT_FALSE(parserSawCommunication);
    EXPECT_NE(communicationId, parserId);
    EXPECT_NE(communicationId, std::this_thread::get_id());

    // A failure marked by the caller lasts until the next start.
    threads.markFailed();
    EXPECT_TRUE(threads.failed());
    ASSERT_TRUE(threads.start([] {}, [] {}));
    EXPECT_FALSE(threads.failed());
    threads.join();
}

} // namespace
