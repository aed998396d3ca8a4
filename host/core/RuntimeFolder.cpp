#include "qolt/RuntimeFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qolt {

bool RuntimeFolder::EnsurePrivateDir(const QString& dir, QString* errorText)
{
    auto fail = [&](const QString& why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    const QByteArray path = QFile::encodeName(dir);
    const QFileInfo parent(QFileInfo(dir).absolutePath());
    if (!parent.exists() && !QDir().mkpath(parent.absoluteFilePath()))
        return fail(QStringLiteral("cannot create %1").arg(parent.absoluteFilePath()));
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return fail(QStringLiteral("cannot inspect %1").arg(dir));
    if (S_ISLNK(st.st_mode))
        return fail(QStringLiteral("%1 is a symbolic link; refusing it").arg(dir));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1 is not a folder").arg(dir));
    if (st.st_uid != ::getuid())
        return fail(QStringLiteral("%1 belongs to another user; refusing it").arg(dir));
    if ((st.st_mode & 077) != 0)
        return fail(QStringLiteral("%1 is open to other users (mode %2); refusing it")
                        .arg(dir)
                        .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')));
    return true;
}

QString RuntimeFolder::Path(QString* errorText)
{
    QString dir = qEnvironmentVariable("CORVID_RUNTIME_DIR");
    if (dir.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
        dir = xdg.isEmpty() ? QStringLiteral("/tmp/corvid-%1").arg(::getuid()) : xdg + QStringLiteral("/corvid");
    }
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!EnsurePrivateDir(dir, errorText))
        return QString();
    return dir;
}

} // namespace qolt
