// The per-user channel key: reading it, or making it once, in the runtime folder.
#include "channel/ChannelSecret.h"

#include "qolt/RuntimeFolder.h"

#include <QFile>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qolt::channel {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool fail(QString* errorText, const QString& why)
{
    if (errorText)
        *errorText = why;
    return false;
}

// Reads an existing key file. The file must be ours, private, regular (no symlink) and exactly
// kKeySize bytes; anything else is refused rather than repaired, since a running peer may hold
// the key it contains.
bool readKey(const QByteArray& path, QByteArray& key, bool& missing, QString* errorText)
{
    missing = false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return false;
        }
        return fail(errorText, QStringLiteral("cannot open the channel key %1: %2").arg(QFile::decodeName(path), errnoText()));
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    QString why;
    if (!ok)
        why = QStringLiteral("cannot inspect the channel key %1").arg(QFile::decodeName(path));
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("the channel key %1 is not a regular file; refusing it").arg(QFile::decodeName(path));
    else if (st.st_uid != ::getuid())
        why = QStringLiteral("the channel key %1 belongs to another user; refusing it").arg(QFile::decodeName(path));
    else if ((st.st_mode & 077) != 0)
        why = QStringLiteral("the channel key %1 is readable by other users; refusing it").arg(QFile::decodeName(path));
    else if (st.st_size != ChannelSecret::kKeySize)
        why = QStringLiteral("the channel key %1 is damaged (size %2, expected %3); remove it to make a new one")
                  .arg(QFile::decodeName(path))
                  .arg(qint64(st.st_size))
                  .arg(ChannelSecret::kKeySize);
    if (!why.isEmpty()) {
        ::close(fd);
        return fail(errorText, why);
    }
    QByteArray buffer(ChannelSecret::kKeySize, Qt::Uninitialized);
    qint64 got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, size_t(buffer.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got != buffer.size())
        return fail(errorText, QStringLiteral("cannot read the channel key %1").arg(QFile::decodeName(path)));
    key = buffer;
    return true;
}

// Writes a fresh key to a private temporary file and links it into place. link() fails when the
// key already exists, so of several processes racing here exactly one key wins and every
// process then reads that one.
bool publishNewKey(const QByteArray& path, QString* errorText)
{
    const QByteArray tmp = path + ".new-" + QByteArray::number(qint64(::getpid())) + '-'
                           + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errorText, QStringLiteral("cannot create the channel key in %1: %2").arg(QFile::decodeName(path), errnoText()));
    QByteArray key(ChannelSecret::kKeySize, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), ChannelSecret::kKeySize / 4);
    bool ok = ::fchmod(fd, 0600) == 0;
    qint64 done = 0;
    while (ok && done < key.size()) {
        const ssize_t n = ::write(fd, key.constData() + done, size_t(key.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    ok = ok && ::fsync(fd) == 0;
    QString why = ok ? QString() : errnoText();
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errnoText();
    }
    key.fill('\0');
    if (!ok) {
        ::unlink(tmp.constData());
        return fail(errorText, QStringLiteral("cannot write the channel key %1: %2").arg(QFile::decodeName(path), why));
    }
    const bool linked = ::link(tmp.constData(), path.constData()) == 0;
    const int linkErrno = errno;
    ::unlink(tmp.constData());
    if (!linked && linkErrno != EEXIST) {
        errno = linkErrno;
        return fail(errorText, QStringLiteral("cannot store the channel key %1: %2").arg(QFile::decodeName(path), errnoText()));
    }
    return true;
}

} // namespace

QByteArray ChannelSecret::LoadOrCreate(const QString& folder, QString* errorText)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + FileName());
    for (int attempt = 0; attempt < 3; ++attempt) {
        QByteArray key;
        bool missing = false;
        if (readKey(path, key, missing, errorText))
            return key;
        if (!missing)
            return QByteArray();
        if (!publishNewKey(path, errorText))
            return QByteArray();
    }
    fail(errorText, QStringLiteral("the channel key %1 keeps disappearing").arg(QFile::decodeName(path)));
    return QByteArray();
}

QByteArray ChannelSecret::Get(QString* errorText)
{
    static QMutex mutex;
    // Keyed by the settings that choose the folder, so that a send does not check the folder
    // again each time (the checks cost several system calls); a changed setting is checked anew.
    // The settings of the last call are compared as they stand in the environment, without
    // copying them, which is all a send costs once the key is known.
    static std::map<QString, QByteArray> cache;
    static std::string lastRuntime, lastXdg;
    static QByteArray lastKey;
    const char* runtime = ::getenv("CORVID_RUNTIME_DIR");
    const char* xdg = ::getenv("XDG_RUNTIME_DIR");
    QMutexLocker lock(&mutex);
    if (!lastKey.isEmpty() && lastRuntime == (runtime ? runtime : "") && lastXdg == (xdg ? xdg : ""))
        return lastKey;
    const QString setting = QString::fromLocal8Bit(runtime ? runtime : "") + QLatin1Char('\n')
                            + QString::fromLocal8Bit(xdg ? xdg : "");
    QByteArray key;
    auto it = cache.find(setting);
    if (it != cache.end()) {
        key = it->second;
    } else {
        QString why;
        const QString folder = RuntimeFolder::Path(&why);
        if (folder.isEmpty()) {
            fail(errorText, QStringLiteral("no runtime folder for the channel: %1").arg(why));
            return QByteArray();
        }
        key = LoadOrCreate(folder, errorText);
        if (key.isEmpty())
            return key;
        cache.emplace(setting, key);
    }
    lastRuntime = runtime ? runtime : "";
    lastXdg = xdg ? xdg : "";
    lastKey = key;
    return key;
}

} // namespace qolt::channel
