// Sending the host's journal messages to the in-place family editor.
#include "InplaceEditProjectJournalMessageSender.h"

#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/InplaceEditSharedJournalContent.h"

namespace cv {

// Wraps a journal message, a map of wide strings, in a content object and sends it to the one port
// fixed at construction. An empty map is dropped with a debug warning. The content is owned
// locally and lives until SendIpcMessage has returned.
InplaceEditProjectJournalMessageSender::InplaceEditProjectJournalMessageSender(unsigned short port) : m_port(port)
{
}

void InplaceEditProjectJournalMessageSender::SendJournalMessage(const std::map<std::wstring, std::wstring>& message)
{
    if (message.empty()) {
        QOLT_DEBUG_WARN(L"message为空");
        return;
    }
    auto opJournalContent = qolt::NewOwner<qolt::InplaceEditSharedJournalContent>();
    opJournalContent->SetJournalMessage(message);
    qolt::CommunicationProtocolUtils::SendIpcMessage(m_port, qolt::FunctionType::InplaceEdit,
                                                     qolt::OperationType::Journal, opJournalContent.get());
}

} // namespace cv
