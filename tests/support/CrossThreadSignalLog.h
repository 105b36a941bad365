#ifndef TAVU_TESTS_SUPPORT_CROSSTHREADSIGNALLOG_H
#define TAVU_TESTS_SUPPORT_CROSSTHREADSIGNALLOG_H

#include <QObject>

#include <cstddef>
#include <mutex>
#include <vector>

namespace tavu_test {

// The values a one-argument signal carried, for signals emitted by another
// thread. QSignalSpy appends in the emitting thread with no lock of its own,
// so a test reading it while the thread runs (or after a QThread::wait,
// whose ordering the thread checker cannot see) reads unordered memory. The
// log appends and reads under a standard mutex instead.
template <typename T> class CrossThreadSignalLog {
public:
    template <typename Sender, typename Signal>
    CrossThreadSignalLog(const Sender* sender, Signal signal)
    {
        // A functor without a context object is called directly, in the
        // emitting thread.
        connection = QObject::connect(sender, signal, [this](T value) {
            std::lock_guard<std::mutex> lock(mutex);
            values.push_back(value);
        });
    }
    ~CrossThreadSignalLog() { QObject::disconnect(connection); }

    CrossThreadSignalLog(const CrossThreadSignalLog&) = delete;
    CrossThreadSignalLog& operator=(const CrossThreadSignalLog&) = delete;

    int count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(values.size());
    }
    T at(int i) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values.at(static_cast<std::size_t>(i));
    }

private:
    mutable std::mutex mutex;
    std::vector<T> values;
    QMetaObject::Connection connection;
};

} // namespace tavu_test

#endif
