// qolt::InplaceEditSharedJournalContent: a journal message between the two processes.
#pragma once
#include "qolt/NdbObject.h"

#include <map>
#include <string>

namespace qolt {

// A journal message passed between the two processes during an in-place edit: ordered
// key -> value pairs.
class InplaceEditSharedJournalContent : public RpcSharedObject {
    QOLT_NDB_CLASS(InplaceEditSharedJournalContent)
public:
    using JournalMessage = std::map<std::wstring, std::wstring>;

    InplaceEditSharedJournalContent() = default;

    const JournalMessage& GetJournalMessage() const { return m_message; }
    void SetJournalMessage(const JournalMessage& message) { m_message = message; }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    JournalMessage m_message;
};

} // namespace qolt
