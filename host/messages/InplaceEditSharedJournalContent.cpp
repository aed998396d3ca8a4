// qolt::InplaceEditSharedJournalContent: a journal message between the two processes.
#include "qolt/InplaceEditSharedJournalContent.h"

#include "MessageWire.h"

// Passes a single journal message through the shared Writer and Reader.
QOLT_REGISTER_NDB_CLASS(qolt, InplaceEditSharedJournalContent)

namespace qolt {

using namespace messages_detail;

void InplaceEditSharedJournalContent::Serialize(QDataStream& out) const
{
    Writer(out) << m_message;
}

bool InplaceEditSharedJournalContent::Deserialize(QDataStream& in)
{
    JournalMessage message;
    if (!(Reader(in) >> message).Ok())
        return false;
    // Replaced only after a complete read, so a failed one keeps the earlier message.
    m_message = std::move(message);
    return true;
}

} // namespace qolt
