#pragma once
#include "qolt/NdbObject.h"
#include "qolt/RpcTypes.h"

#include <QObject>
#include <QString>

namespace cv {

class EditorController;

// The in-place edit (function type 2): the family edited inside the project's view.
class InplaceEditConversation : public QObject {
    Q_OBJECT
public:
    explicit InplaceEditConversation(EditorController& editor);

    // False when the operation is not one of this conversation.
    bool OnMessage(qolt::OperationType operation, const QString& name, qolt::OwnerPtr<qolt::NdbObject> message);

private:
    EditorController& m_editor;
};

} // namespace cv
