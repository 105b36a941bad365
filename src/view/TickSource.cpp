/*
 * Implements the tick source on a QTimer: calls go straight to the timer, and its timeout comes
 * back out as the base class's signal.
 */
#include "view/TickSource.h"

#include <QTimer>

namespace {

class TimerTickSource : public TickSource {
public:
    // A signal connected to a signal: listeners need to know the base class only.
    TimerTickSource() { connect(&timer_, &QTimer::timeout, this, &TickSource::timeout); }

    void start(int intervalMs, bool singleShot) override
    {
        timer_.setSingleShot(singleShot);
        timer_.start(intervalMs);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    int remainingTime() const override { return timer_.remainingTime(); }

private:
    QTimer timer_;
};

} // namespace

std::unique_ptr<TickSource> TickSource::makeTimer()
{
    return std::make_unique<TimerTickSource>();
}
