#ifndef TAVU_BENCH_PACEDWINDOW_H
#define TAVU_BENCH_PACEDWINDOW_H

// How long a paced check runs. A path paced at a multiple of a device's
// stream has slack: the rows its buffers (the device's FIFO and queues, the
// shared ring) hold before anything is lost. A path that is too slow loses
// nothing until that slack is used up, so a check shorter than that cannot
// fail. A paced window therefore lasts until a path a quarter slower than
// the pace has used up its slack SlackTurns times (and at least a few
// seconds); slackTurns says, for a window that ran, how many times it did.

#include <algorithm>

namespace tavu_bench {

constexpr double SlackTurns = 3.0;
// The shortfall the window is sized for: a path a quarter slower than the
// pace.
constexpr double Shortfall = 0.25;

// Real seconds of a paced window for a path that must take rowsPerSecond
// (the pace times the device's rate) with slackRows of slack; between
// shortest and longest seconds.
inline double pacedWindowSeconds(
    double slackRows, double rowsPerSecond, double shortest = 3.0, double longest = 30.0)
{
    const double seconds = SlackTurns * slackRows / (Shortfall * rowsPerSecond);
    return std::min(std::max(seconds, shortest), longest);
}

// How many times a path a quarter slower than the pace would have used up
// slackRows over seconds.
inline double slackTurns(double slackRows, double rowsPerSecond, double seconds)
{
    return slackRows > 0.0 ? Shortfall * rowsPerSecond * seconds / slackRows : 0.0;
}

} // namespace tavu_bench

#endif
