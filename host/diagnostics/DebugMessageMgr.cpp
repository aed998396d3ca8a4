/*
 * Sends a debug warning to three places in turn: the Qt logging category of the source file, the
 * shared debug.log, and the registered listeners. The narrow-string overload only converts its
 * arguments and calls the wide one. Listeners live in an ObserverList, which sets the rules for
 * adding and removing them during a notification.
 */
#include "qolt/DebugMessageMgr.h"
#include "qolt/LogManager.h"
#include "qolt/StringUtil.h"

#include "core/ObserverList.h"
#include "diagnostics/LogCategories.h"

namespace qolt {

namespace {
ObserverList<const DebugWarning&>& listeners()
{
    static ObserverList<const DebugWarning&> l;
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
    qCWarning(LogCategoryOfSource(QString::fromStdWString(file).toUtf8().constData())).noquote() << text;
    // The log manager or the writer may be null; the file line is then skipped and the listeners
    // are still told.
    if (LogManager* logs = LogManager::Get())
        if (ILogWriter* writer = logs->CreateOrGetForWrite(L"debug.log", L"", true))
            writer->WriteLine(3, text.toStdWString(), true);
    // The warning is a local passed by reference, so a listener that needs it after returning must
    // copy it.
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
