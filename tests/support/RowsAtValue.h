#ifndef TAVU_TESTS_SUPPORT_ROWSATVALUE_H
#define TAVU_TESTS_SUPPORT_ROWSATVALUE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace tavu_test {

// Checks that the given columns of every row of values (rowWidth values a
// row) read expected within tolerance. Answers an empty text when they all
// do, otherwise how many rows do not and the first of them.
inline std::string rowsOffValue(const std::vector<double>& values, std::size_t rowWidth,
    const std::vector<std::size_t>& columns, double expected, double tolerance)
{
    const std::size_t rows = rowWidth == 0 ? 0 : values.size() / rowWidth;
    std::size_t wrongRows = 0;
    std::size_t firstWrong = rows;
    for (std::size_t r = 0; r < rows; ++r) {
        const bool wrong = std::any_of(columns.begin(), columns.end(), [&](std::size_t c) {
            return !(std::fabs(values[r * rowWidth + c] - expected) <= tolerance);
        });
        if (wrong) {
            ++wrongRows;
            firstWrong = std::min(firstWrong, r);
        }
    }
    if (wrongRows == 0) {
        return std::string();
    }
    std::ostringstream text;
    text << wrongRows << " rows off " << expected << ", the first at row " << firstWrong << " of "
         << rows;
    return text.str();
}

} // namespace tavu_test

#endif
