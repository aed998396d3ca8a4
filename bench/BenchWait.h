#pragma once
// Waiting inside a benchmark: asleep in the event loop until an event arrives, never spinning.
// QCoreApplication::processEvents(flags, ms) drops WaitForMoreEvents and would spin a core.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace bench {

inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!condition()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        // Conditions that change without an event here (a file another process writes) are
        // looked at again at least every 20 ms.
        wake.start(int(qMin<qint64>(left, 20)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace bench
