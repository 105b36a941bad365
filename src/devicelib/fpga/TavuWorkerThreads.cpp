/*
 * Runs the two bodies on their own threads; join must come between one start and the next, since
 * assigning to a still joinable std::thread ends the program.
 */
#include "devicelib/fpga/TavuWorkerThreads.h"

#include <system_error>
#include <utility>

bool TavuWorkerThreads::start(std::function<void()> communication, std::function<void()> parser)
{
    failed_ = false;
    try {
        communicationThread_ = std::thread([this, body = std::move(communication)] {
            // Set before the body runs, so the body already finds itself the communication thread.
            communicationThreadId_ = std::this_thread::get_id();
            body();
        });
        parserThread_ = std::thread(std::move(parser));
    } catch (const std::system_error&) {
        failed_ = true;
    }
    return !failed_;
}

void TavuWorkerThreads::join()
{
    if (communicationThread_.joinable()) {
        communicationThread_.join();
    }
    if (parserThread_.joinable()) {
        parserThread_.join();
    }
    communicationThreadId_ = std::thread::id();
}
