#include "qolt/DebugMessageMgr.h"
#include "qolt/LogManager.h"
#include "qolt/StringUtil.h"

#include <QLoggingCategory>
#include <QMutex>
#include <map>

Q_LOGGING_CATEGORY(lcCorvidDebug, "corvid.debug")

namespace qolt {

namespace {
struct Listeners {
    QMutex mutex;
    int next = 1;
    std::map<int, DebugMessageMgr::Listener> items;
};
Listeners& listeners()
{
    static Listeners l;
    return l;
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
    qCWarning(lcCorvidDebug).noquote() << text;
    if (LogManager* logs = LogManager::Get())
        if (ILogWriter* writer = logs->CreateOrGetForWrite(L"debug.log", L"", true))
            writer->WriteLine(3, text.toStdWString(), true);

    std::vector<Listener> copy;
    {
        QMutexLocker lock(&listeners().mutex);
        for (const auto& kv : listeners().items)
            copy.push_back(kv.second);
    }
    for (const auto& l : copy)
        l(w);
}

void DebugMessageMgr::ShowDebugWarn(const char* file, int line, const char* function, const std::wstring& message,
                                    const std::wstring& ownerTag, const std::wstring& dateTag)
{
    ShowDebugWarn(StringUtil::ToWString(file ? file : ""), line, StringUtil::ToWString(function ? function : ""),
                  message, ownerTag, dateTag);
}

int DebugMessageMgr::AddListener(Listener listener)
{
    QMutexLocker lock(&listeners().mutex);
    const int id = listeners().next++;
    listeners().items.emplace(id, std::move(listener));
    return id;
}

void DebugMessageMgr::RemoveListener(int handle)
{
    QMutexLocker lock(&listeners().mutex);
    listeners().items.erase(handle);
}

} // namespace qolt
