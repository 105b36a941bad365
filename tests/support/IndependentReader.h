#ifndef TAVU_TESTS_SUPPORT_INDEPENDENTREADER_H
#define TAVU_TESTS_SUPPORT_INDEPENDENTREADER_H

// Tests that read TAVU's files with an independent reader (stfio for the
// recordings, h5dump and h5py for the event files) skip on a machine where
// that reader is missing. Continuous integration sets CI=true, and there a
// missing reader fails the test instead: the set-up installs every reader,
// so a missing one means the checks silently stopped running.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tavu_test {

inline bool readersRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace tavu_test

// Ends the calling test: a skip, or a failure under CI=true. message says
// which reader is missing and how to install it.
#define TAVU_WITHOUT_READER(message)                                                               \
    do {                                                                                           \
        if (::tavu_test::readersRequired()) {                                                      \
            GTEST_FAIL() << "CI=true and an independent reader is missing: " << message;           \
        } else {                                                                                   \
            GTEST_SKIP() << message;                                                               \
        }                                                                                          \
    } while (false)

#endif
