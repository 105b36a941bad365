#ifndef TAVU_VIEW_TICKSOURCE_H
#define TAVU_VIEW_TICKSOURCE_H

#include <QObject>

#include <memory>

// What drives a clock display: a timer that times out once or repeatedly and
// tells how long is left until its next timeout. The program uses a QTimer;
// a test drives the ticks itself.
class TickSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts (or restarts) the timer; the first timeout comes intervalMs
    // later.
    virtual void start(int intervalMs, bool singleShot) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Milliseconds until the next timeout; -1 when the timer is not active.
    virtual int remainingTime() const = 0;

    // A tick source driven by a QTimer.
    static std::unique_ptr<TickSource> makeTimer();

signals:
    void timeout();
};

#endif
