// qolt::DebugMessageMgr: debug warnings to debug.log, their logging category and listeners.
#include "qolt/DebugMessageMgr.h"
#include "qolt/LogManager.h"
#include "qolt/StringUtil.h"

#include <QRegularExpression>

#include "core/ObserverList.h"
#include "diagnostics/LogCategories.h"

#include <QMutex>

#include <map>
#include <memory>

namespace qolt {

namespace {
ObserverList<const DebugWarning&>& listeners()
{
    static ObserverList<const DebugWarning&> l;
    return l;
}

// The category an owner tag names. A component declares its category in its own library; the
// one here has the same name and default, so the same rules turn both on and off.
const QLoggingCategory& categoryOfOwner(const std::wstring& ownerTag)
{
    const QString name = QString::fromStdWString(ownerTag);
    static const QRegularExpression component(QStringLiteral("^corvid\\.[a-z0-9]+$"));
    if (!component.match(name).hasMatch())
        return lcDebug();
    static QMutex mutex;
    // The map's nodes keep the names the categories point at.
    static std::map<QByteArray, std::unique_ptr<QLoggingCategory>> categories;
    QMutexLocker lock(&mutex);
    const auto [it, added] = categories.try_emplace(name.toLatin1());
    if (added)
        it->second = std::make_unique<QLoggingCategory>(it->first.constData(), QtInfoMsg);
    return *it->second;
}
} // namespace

DebugMessageMgr* DebugMessageMgr::GetDebugMessageMgr()
{
    static DebugMessageMgr mgr;
    return &mgr;
}

void DebugMessageMgr::ShowDebugWarn(const std::wstring& file, int line, const std::wstring& function,
                                    const std::wstring& message, const std::wstring& ownerTag,
                                    const std::wstring& dateTag)
{
    const DebugWarning w{file, line, function, message, ownerTag, dateTag};
    const QString text = QStringLiteral("%1:%2 %3: %4")
                             .arg(QString::fromStdWString(file))
                             .arg(line)
                             .arg(QString::fromStdWString(function), QString::fromStdWString(message));
    qCWarning(categoryOfOwner(ownerTag)).noquote() << text;
    if (LogManager* logs = LogManager::Get())
        if (ILogWriter* writer = logs->CreateOrGetForWrite(L"debug.log", L"", true))
            writer->WriteLine(3, text.toStdWString(), true);
    listeners().Notify(w);
}

void DebugMessageMgr::ShowDebugWarn(const char* file, int line, const char* function, const std::wstring& message,
                                    const std::wstring& ownerTag, const std::wstring& dateTag)
{
    // A null file or function name becomes an empty string.
    ShowDebugWarn(StringUtil::ToWString(file ? file : ""), line, StringUtil::ToWString(function ? function : ""),
                  message, ownerTag, dateTag);
}

int DebugMessageMgr::AddListener(Listener listener)
{
    return listeners().Add(std::move(listener));
}

void DebugMessageMgr::RemoveListener(int handle)
{
    listeners().Remove(handle);
}

} // namespace qolt
