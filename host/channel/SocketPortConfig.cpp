#include "qolt/SocketPortConfig.h"

#include "channel/ProcessInfo.h"
#include "core/AtomicFile.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/RuntimeFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <unistd.h>

namespace qolt {

namespace {

constexpr int kRecordFormat = 1;
constexpr qint64 kMaxRecordFileSize = 64 * 1024;

struct StoredRecord {
    SocketPortConfigRecord record;
    qint64 registeredMs = 0;
    QString path;
};

QString registryDir(QString* errorText)
{
    const QString root = RuntimeFolder::Path(errorText);
    if (root.isEmpty())
        return QString();
    const QString dir = root + QStringLiteral("/ports");
    if (!RuntimeFolder::EnsurePrivateDir(dir, errorText))
        return QString();
    return dir;
}

QString guidText(const Guid& guid)
{
    return QString::fromStdWString(GuidUtils::ToString(guid, false, true));
}

QString recordPath(const QString& dir, const Guid& guid)
{
    return dir + QLatin1Char('/') + guidText(guid) + QStringLiteral(".json");
}

bool readRecord(const QString& path, StoredRecord& out, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    if (file.size() > kMaxRecordFileSize) {
        *why = QStringLiteral("file of %1 bytes is too large").arg(file.size());
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject()) {
        *why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toInt() != kRecordFormat) {
        *why = QStringLiteral("unknown record format");
        return false;
    }
    Guid guid;
    const int port = o.value(QStringLiteral("port")).toInt(-1);
    const QString app = o.value(QStringLiteral("app")).toString();
    const double pid = o.value(QStringLiteral("pid")).toDouble(-1);
    const double start = o.value(QStringLiteral("startTime")).toDouble(-1);
    if (!GuidUtils::FromString(o.value(QStringLiteral("guid")).toString().toStdWString(), guid) || guid.IsNull()
        || port <= 0 || port > 65535 || app.isEmpty() || pid <= 0 || start <= 0) {
        *why = QStringLiteral("missing or invalid fields");
        return false;
    }
    out.record = SocketPortConfigRecord(guid, quint16(port), app.toStdWString());
    out.record.SetProcessId(qint64(pid));
    out.record.SetStartTimeMs(qint64(start));
    out.registeredMs = qint64(o.value(QStringLiteral("registered")).toDouble(0));
    out.path = path;
    return true;
}

bool writeRecord(const SocketPortConfigRecord& given)
{
    if (given.GetGuid().IsNull() || given.GetPort() == 0 || given.GetAppName().empty()) {
        QOLT_DEBUG_WARN(L"Channel: refused to register a port record without GUID, port or application name");
        return false;
    }
    QString why;
    const QString dir = registryDir(&why);
    if (dir.isEmpty()) {
        QOLT_DEBUG_WARN(QStringLiteral("Channel: cannot register port %1: %2").arg(given.GetPort()).arg(why).toStdWString());
        return false;
    }
    SocketPortConfigRecord record = given;
    if (record.GetProcessId() <= 0)
        record.SetProcessId(::getpid());
    if (record.GetStartTimeMs() <= 0)
        record.SetStartTimeMs(channel::ProcessStartTimeMs(record.GetProcessId()));

    QJsonObject o;
    o.insert(QStringLiteral("format"), kRecordFormat);
    o.insert(QStringLiteral("guid"), guidText(record.GetGuid()));
    o.insert(QStringLiteral("port"), int(record.GetPort()));
    o.insert(QStringLiteral("app"), QString::fromStdWString(record.GetAppName()));
    o.insert(QStringLiteral("pid"), double(record.GetProcessId()));
    o.insert(QStringLiteral("startTime"), double(record.GetStartTimeMs()));
    o.insert(QStringLiteral("registered"), double(QDateTime::currentMSecsSinceEpoch()));

    const QString path = recordPath(dir, record.GetGuid());
    QString error;
    if (!WriteFileAtomically(path, QJsonDocument(o).toJson(QJsonDocument::Compact), &error, 0600)) {
        QOLT_DEBUG_WARN(QStringLiteral("Channel: cannot write the port record %1: %2").arg(path, error).toStdWString());
        return false;
    }
    return true;
}

} // namespace

bool SocketPortConfig::GetAppRecords(const std::wstring& appName, std::vector<SocketPortConfigRecord>& records)
{
    records.clear();
    QString why;
    const QString dir = registryDir(&why);
    if (dir.isEmpty()) {
        QOLT_DEBUG_WARN(QStringLiteral("Channel: cannot read the port registry: %1").arg(why).toStdWString());
        return false;
    }
    std::vector<StoredRecord> live;
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    for (const QString& name : files) {
        StoredRecord stored;
        QString problem;
        const QString path = dir + QLatin1Char('/') + name;
        if (!readRecord(path, stored, &problem)) {
            // Left in place: it may be a newer format that another program understands.
            QOLT_DEBUG_WARN(QStringLiteral("Channel: skipped the damaged port record %1: %2").arg(name, problem).toStdWString());
            continue;
        }
        const SocketPortConfigRecord& r = stored.record;
        if (!channel::IsSameProcessRunning(r.GetProcessId(), r.GetStartTimeMs())) {
            QFile::remove(path);
            continue;
        }
        if (r.GetAppName() == appName)
            live.push_back(std::move(stored));
    }
    std::sort(live.begin(), live.end(), [](const StoredRecord& a, const StoredRecord& b) {
        if (a.record.GetStartTimeMs() != b.record.GetStartTimeMs())
            return a.record.GetStartTimeMs() < b.record.GetStartTimeMs();
        if (a.registeredMs != b.registeredMs)
            return a.registeredMs < b.registeredMs;
        return a.record.GetGuid() < b.record.GetGuid();
    });
    for (StoredRecord& s : live)
        records.push_back(std::move(s.record));
    return true;
}

bool SocketPortConfig::AddRecord(const SocketPortConfigRecord& record)
{
    return writeRecord(record);
}

bool SocketPortConfig::RemoveRecord(const Guid& guid)
{
    QString why;
    const QString dir = registryDir(&why);
    if (dir.isEmpty())
        return false;
    const QString path = recordPath(dir, guid);
    return !QFile::exists(path) || QFile::remove(path);
}

bool SocketPortConfig::CreateJournalReplayEnvironment(const SocketPortConfigRecord& record)
{
    // The record stands for this process, whatever pid the caller left in it: it is pruned
    // when this process ends.
    SocketPortConfigRecord own = record;
    own.SetProcessId(::getpid());
    own.SetStartTimeMs(0);
    return writeRecord(own);
}

} // namespace qolt
