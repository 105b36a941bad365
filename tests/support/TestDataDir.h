#ifndef TAVU_TESTS_SUPPORT_TESTDATADIR_H
#define TAVU_TESTS_SUPPORT_TESTDATADIR_H

namespace tavu_test {

// The absolute path of <repository>/tests/data. The configuration writes it
// into one generated source file (tests/support/TestDataDir.cpp.in) linked
// into every test program, not into a header: a test file that used it then
// depended on where the repository is, and the compiler cache served no
// clone at another place (a CI checkout) from the same entries.
const char* testDataDir();

} // namespace tavu_test

#define TAVU_TEST_DATA_DIR (::tavu_test::testDataDir())

#endif
