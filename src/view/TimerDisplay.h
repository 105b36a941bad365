#ifndef TAVU_VIEW_TIMERDISPLAY_H
#define TAVU_VIEW_TIMERDISPLAY_H

#include "view/LcdDisplay.h"

#include <QString>
#include <QTime>

#include <memory>

class TickSource;

// A seven-segment clock that counts seconds up or down in a QTime format
// ("hh.mm.ss" shows six digits with small points between them). It can be
// paused in the middle of a second and resumed: the first tick after the
// resume comes after the rest of that second.
//
// States: stopped (at start), running up, running down, paused. A start runs
// from any state; a stop with pause turns running into paused, a stop without
// pause turns running or paused into stopped; a restart resumes a paused
// clock and starts a stopped one counting up from 00:00:00.
class TimerDisplay : public LcdDisplay {
    Q_OBJECT

public:
    TimerDisplay(QWidget* parent, const QString& timeFormat);
    // As above, ticking from the given source.
    TimerDisplay(QWidget* parent, const QString& timeFormat, std::unique_ptr<TickSource> ticks);
    ~TimerDisplay() override;

    // The text the display shows.
    QString reading() const { return reading_; }

public slots:
    void onStartTimer(bool ascending, QTime startTime);
    void onStartTimer(bool ascending);
    void onStartTimer();
    void onRestartTimer();
    void onStopTimer(bool pauseFlag);
    void onStopTimer();

private slots:
    void onUpdateTimer();

private:
    void showTime();
    void startTicking();

    QString timeFormat_;
    std::unique_ptr<TickSource> tickTimer_;
    bool ascending_ = true;
    QTime currentTime_;
    int remainingMs_ = 1000;
    bool paused_ = false;
    QString reading_;
};

#endif
