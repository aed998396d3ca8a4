// The messages the family editor sends and receives, as its script and log name them.
#pragma once
#include "EditorLog.h"

#include "qolt/NdbObject.h"
#include "qolt/OwnerPtr.h"
#include "qolt/RpcTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace cv {

// The platform's wide strings as Qt text.
inline QString Q(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// The message's content as class T; null, with the warning in the log, when it has none or one of
// another class (the message is then dropped).
template <typename T>
const T* ContentOrWarn(const qolt::OwnerPtr<qolt::NdbObject>& message, const QString& warning)
{
    const T* content = message ? message->QueryObject(T::ClassType()) : nullptr;
    if (!content)
        EditorLog::Warn(warning);
    return content;
}

constexpr std::int32_t kInplaceEditFunction = static_cast<std::int32_t>(qolt::FunctionType::InplaceEdit);
constexpr std::int32_t kEditFamilyFunction = static_cast<std::int32_t>(qolt::FunctionType::EditFamily);
constexpr std::int32_t kEditorAppFunction = static_cast<std::int32_t>(qolt::FunctionType::FamilyEditorApp);

// The name of an operation as the log, the event file and the scripts write it.
QString OperationName(std::int32_t functionType, std::int32_t operation);

// The event a script rule names for a message that has been handled: the operation's name, with
// "Inplace" in front in the in-place conversation (whose StartEdit is not the family edit's).
// Empty when no rule can follow that message.
QString RuleEventOf(std::int32_t functionType, std::int32_t operation);

// The editor's own moments a rule can follow, besides the messages.
namespace EditorEvent {
inline QString Ready() { return QStringLiteral("ready"); }
// The views an in-place edit asked for at its start have all been answered.
inline QString ContextReady() { return QStringLiteral("context-ready"); }
// The unsaved work of an editor that ended has been restored.
inline QString Recovered() { return QStringLiteral("recovered"); }
} // namespace EditorEvent

// Every event a script rule may name.
const QStringList& RuleEvents();

} // namespace cv
