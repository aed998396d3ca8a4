// The segments a sender announced, until their receiver takes them or their time runs out.
#include "channel/SharedMemoryHandoff.h"

#include "channel/SharedMemorySegment.h"
#include "core/ProcessIdentity.h"
#include "qolt/RuntimeFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qolt::channel {

namespace {

struct Pending {
    QString name;
    QDeadlineTimer deadline;
};

std::atomic<int> g_timeoutMs{30000};

struct PendingList {
    QMutex mutex;
    std::vector<Pending> items;
    bool postRoutineAdded = false;
    // Covers a process that never had an application object, where no post routine was registered.
    ~PendingList() { unlinkAll(); }
    void unlinkAll()
    {
        QMutexLocker lock(&mutex);
        for (const Pending& p : items)
            SharedMemorySegment::Unlink(p.name);
        items.clear();
    }
};

PendingList& pending()
{
    static PendingList list;
    return list;
}

void unlinkAllAtExit()
{
    pending().unlinkAll();
}

} // namespace

namespace {

// One sweep timer on the application's thread, armed for the earliest deadline still pending
// and armed again after each sweep while segments remain: a timer that fires a little early
// (they may) only leads to another, never to a segment left behind.
QDeadlineTimer g_armedFor{QDeadlineTimer::Forever};

void armSweep()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The armed deadline has no lock, so other threads queue the call to the application's thread.
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [] { armSweep(); }, Qt::QueuedConnection);
        return;
    }
    QDeadlineTimer earliest(QDeadlineTimer::Forever);
    {
        PendingList& list = pending();
        QMutexLocker lock(&list.mutex);
        for (const Pending& p : list.items)
            if (p.deadline < earliest)
                earliest = p.deadline;
    }
    // A timer due no later already covers this deadline: with one armed for 30 s, a name due at 35
    // s returns here and is armed for by the sweep at 30 s.
    if (earliest.isForever() || !(earliest < g_armedFor))
        return;
    g_armedFor = earliest;
    QTimer::singleShot(int(qMax<qint64>(0, earliest.remainingTime())) + 1, Qt::PreciseTimer, app, [] {
        // Reset before arming again; the old, passed deadline would otherwise be earlier than
        // those remaining and block the next timer.
        g_armedFor = QDeadlineTimer(QDeadlineTimer::Forever);
        SharedMemoryHandoff::SweepExpired();
        armSweep();
    });
}

} // namespace

void SharedMemoryHandoff::Track(const QString& name)
{
    SweepExpired();
    const int timeout = g_timeoutMs.load();
    {
        PendingList& list = pending();
        QMutexLocker lock(&list.mutex);
        list.items.push_back(Pending{name, QDeadlineTimer(timeout, Qt::PreciseTimer)});
        if (!list.postRoutineAdded && QCoreApplication::instance()) {
            qAddPostRoutine(unlinkAllAtExit);
            list.postRoutineAdded = true;
        }
    }
    // Called after the lock is released, since armSweep takes the same non-recursive mutex.
    armSweep();
}

void SharedMemoryHandoff::SweepExpired()
{
    PendingList& list = pending();
    QMutexLocker lock(&list.mutex);
    for (auto it = list.items.begin(); it != list.items.end();) {
        if (it->deadline.hasExpired()) {
            // ENOENT is the usual outcome: the receiver took it.
            SharedMemorySegment::Unlink(it->name);
            it = list.items.erase(it);
        } else {
            ++it;
        }
    }
}

void SharedMemoryHandoff::UnlinkAll()
{
    pending().unlinkAll();
}

int SharedMemoryHandoff::RemoveSegmentsOfEndedProcesses()
{
    DIR* d = ::opendir("/dev/shm");
    if (!d)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(d)) {
        // Directory entries lack the leading slash that IsValidName and Unlink expect.
        const QString name = QLatin1Char('/') + QFile::decodeName(entry->d_name);
        if (!SharedMemorySegment::IsValidName(name))
            continue;
        // "/corvid-1234-<hex>" yields 1234; the name check has already ensured digits here.
        const qint64 pid = name.section(QLatin1Char('-'), 1, 1).toLongLong();
        struct stat st {};
        if (pid == ::getpid() || ::fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::getuid())
            continue;
        // A pid that runs again, whoever's, keeps its segments: only a sender known ended loses them.
        if (ProcessStartTimeMs(pid) == 0 && SharedMemorySegment::Unlink(name))
            ++removed;
    }
    ::closedir(d);
    return removed;
}

void SharedMemoryHandoff::SetPickupTimeoutMs(int ms)
{
    // Zero or less becomes 1 ms. Names already tracked keep the deadline they were given.
    g_timeoutMs.store(ms > 0 ? ms : 1);
}

int SharedMemoryHandoff::PickupTimeoutMs()
{
    return g_timeoutMs.load();
}

void RemoveLeftoversOfEndedProcesses()
{
    SharedMemoryHandoff::RemoveSegmentsOfEndedProcesses();
    const QString root = RuntimeFolder::Path();
    // An empty root would turn the path into "/documents" at the top of the file system.
    if (!root.isEmpty())
        RuntimeFolder::RemoveFoldersOfEndedOwners(root + QStringLiteral("/documents"));
}

} // namespace qolt::channel
