/*
 * Counts seconds on an LCD display, up or down, driven by a tick source. Starting stores the
 * direction and time, shows the time at once and begins one-second ticks; each tick then moves the
 * time by one second and redraws it. A pause keeps the milliseconds left in the current second,
 * and a restart spends them in a single-shot tick before regular ticking resumes.
 */
#include "view/TimerDisplay.h"

#include "view/TickSource.h"

namespace {

constexpr int TickMs = 1000;
constexpr int DigitWidthPx = 16;
constexpr int HeightPx = 25;

} // namespace

TimerDisplay::TimerDisplay(QWidget* parent, const QString& timeFormat)
    : TimerDisplay(parent, timeFormat, TickSource::makeTimer())
{ }

TimerDisplay::TimerDisplay(
    QWidget* parent, const QString& timeFormat, std::unique_ptr<TickSource> ticks)
    : LcdDisplay(parent)
    , timeFormat_(timeFormat)
    , tickTimer_(std::move(ticks))
{
    // The full stops are drawn as small points between the digits.
    const int digits = timeFormat_.length() - timeFormat_.count('.');
    setFixedHeight(HeightPx);
    // For "hh.mm.ss", 8 characters less 2 full stops give 6 digits and a width of 96 pixels.
    setFixedWidth(DigitWidthPx * digits);
    setDigitCount(digits);
    reading_ = QTime(0, 0, 0).toString(timeFormat_);
    display(reading_);
    connect(tickTimer_.get(), &TickSource::timeout, this, &TimerDisplay::onUpdateTimer);
}

TimerDisplay::~TimerDisplay()
{
    tickTimer_->stop();
}

void TimerDisplay::onStartTimer(bool ascending, QTime startTime)
{
    ascending_ = ascending;
    currentTime_ = startTime;
    paused_ = false;
    showTime();
    startTicking();
}

void TimerDisplay::onStartTimer(bool ascending)
{
    onStartTimer(ascending, QTime(0, 0, 0));
}

void TimerDisplay::onStartTimer()
{
    onStartTimer(true, QTime(0, 0, 0));
}

void TimerDisplay::onRestartTimer()
{
    if (tickTimer_->isActive()) {
        return;
    }
    if (paused_) {
        // The first tick after the rest of the interrupted second; that tick
        // starts the regular ones again.
        paused_ = false;
        // Paused with 400 ms left, the clock makes its next step 400 ms after the resume, not a
        // full second.
        tickTimer_->start(remainingMs_, true);
        return;
    }
    currentTime_ = QTime(0, 0, 0);
    ascending_ = true;
    showTime();
    startTicking();
}

void TimerDisplay::onStopTimer(bool pauseFlag)
{
    if (tickTimer_->isActive()) {
        paused_ = pauseFlag;
        // Must be read before the stop, as an inactive timer reports -1.
        remainingMs_ = tickTimer_->remainingTime();
        tickTimer_->stop();
    } else {
        // A stop without pause clears a pending pause; a second pause keeps
        // it.
        paused_ = paused_ && pauseFlag;
    }
}

void TimerDisplay::onStopTimer()
{
    onStopTimer(false);
}

void TimerDisplay::onUpdateTimer()
{
    // QTime wraps at midnight: counting down from 00:00:00 gives 23:59:59.
    currentTime_ = currentTime_.addSecs(ascending_ ? 1 : -1);
    showTime();
    // A single-shot timer is already inactive when its timeout arrives, which marks the first tick
    // after a resume.
    if (!tickTimer_->isActive()) {
        startTicking();
    }
}

void TimerDisplay::showTime()
{
    reading_ = currentTime_.toString(timeFormat_);
    display(reading_);
}

void TimerDisplay::startTicking()
{
    tickTimer_->start(TickMs, false);
}
