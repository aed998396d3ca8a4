#pragma once
// The in-place test peer (InplacePeer.cpp): folders to run it from, its records, its process.

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <sys/types.h>
#include <vector>

namespace corvid::test {

inline QString Program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/inplace_peer");
}

// A fresh folder below this test's runtime folder holding the peer as AppComponentEditor.exe and
// its behaviour lines; the module starts the family editor from it.
inline QString MakeFolder(const QString& name, const QStringList& behaviour = {})
{
    const QString dir = corvid::test::TempDir(name);
    QFile::copy(Program(), dir + QStringLiteral("/AppComponentEditor.exe"));
    QFile f(dir + QStringLiteral("/behaviour"));
    if (f.open(QIODevice::WriteOnly))
        f.write(behaviour.join(QLatin1Char('\n')).toUtf8());
    qputenv("CORVID_FAMILY_EDITOR_DIR", dir.toLocal8Bit());
    return dir;
}

inline QString Exe(const QString& dir)
{
    return dir + QStringLiteral("/AppComponentEditor.exe");
}

// Complete lines only: the peer may be writing the next one.
inline std::vector<QJsonObject> Received(const QString& dir)
{
    std::vector<QJsonObject> out;
    QFile f(dir + QStringLiteral("/received.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i)
        out.push_back(QJsonDocument::fromJson(lines.at(i)).object());
    return out;
}

inline std::vector<QJsonObject> Received(const QString& dir, int operation)
{
    std::vector<QJsonObject> out;
    for (const QJsonObject& o : Received(dir))
        if (o.value(QStringLiteral("operation")).toInt() == operation)
            out.push_back(o);
    return out;
}

inline bool WaitForOperation(const QString& dir, int operation, std::size_t count = 1, int timeoutMs = 20000)
{
    return corvid::test::WaitFor([&] { return Received(dir, operation).size() >= count; }, timeoutMs);
}

inline qint64 Pid(const QString& dir)
{
    QFile f(dir + QStringLiteral("/pid"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

inline QStringList Arguments(const QString& dir)
{
    QFile f(dir + QStringLiteral("/argv.json"));
    QStringList args;
    if (f.open(QIODevice::ReadOnly))
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("args")).toArray())
            args << v.toString();
    return args;
}

// Ends the peer started from dir, if it still runs that program, and returns once it has been
// reaped: SIGKILL is delivered asynchronously, and a killed process whose first thread is already
// a zombie while its other threads still wind down keeps its port record valid for the registry's
// cached lookup, so the next launch would send to it instead of starting an editor of its own.
// The peers are this process's children, reaped by the process stand-in's waiting thread.
inline void Kill(const QString& dir)
{
    const qint64 pid = Pid(dir);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid > 0 && cmdline.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(cmdline.readAll()).startsWith(dir)) {
        ::kill(static_cast<pid_t>(pid), SIGCONT);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        corvid::test::WaitFor([pid] { return !Exists(pid); });
    }
}

} // namespace corvid::test
