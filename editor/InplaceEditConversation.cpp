#include "InplaceEditConversation.h"

#include "EditorController.h"
#include "EditorLog.h"

namespace cv {

InplaceEditConversation::InplaceEditConversation(EditorController& editor) : m_editor(editor) {}

bool InplaceEditConversation::OnMessage(qolt::OperationType, const QString& name, qolt::OwnerPtr<qolt::NdbObject>)
{
    EditorLog::Warn(QStringLiteral("in-place editing is not handled by this editor; %1 dropped").arg(name));
    return true;
}

} // namespace cv
