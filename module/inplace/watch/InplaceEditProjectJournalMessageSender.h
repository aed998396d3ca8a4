// Sending the host's journal messages to the in-place family editor.
#pragma once
#include "qolt/IJournalClient.h"

#include <map>
#include <string>

namespace cv {

// The way the host's journal client sends journal messages to the family editor of an
// in-place edit: operation 15 of the in-place conversation, to the port given at construction.
class InplaceEditProjectJournalMessageSender : public qolt::IJournalMessageSender {
public:
    explicit InplaceEditProjectJournalMessageSender(unsigned short port);
    ~InplaceEditProjectJournalMessageSender() override = default;

    // An empty message is not sent. Touches nothing but the port and a local content, so any
    // thread may call it.
    void SendJournalMessage(const std::map<std::wstring, std::wstring>& message) override;

private:
    unsigned short m_port;
};

} // namespace cv
