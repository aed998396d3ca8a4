// qolt::EditFamilySharedLoadAnswer: the project's answer to a family editor's EndEdit.
#include "qolt/EditFamilySharedLoadAnswer.h"

#include "MessageWire.h"

// Sends an outcome and three strings as one fixed sequence of fields, and accepts them back only
// when all four read and the outcome is in range.
QOLT_REGISTER_NDB_CLASS(qolt, EditFamilySharedLoadAnswer)

namespace qolt {

using namespace messages_detail;

void EditFamilySharedLoadAnswer::Serialize(QDataStream& out) const
{
    Writer(out) << static_cast<std::int32_t>(m_outcome) << m_familyName << m_projectName << m_reason;
}

bool EditFamilySharedLoadAnswer::Deserialize(QDataStream& in)
{
    std::int32_t outcome = 0;
    std::wstring familyName, projectName, reason;
    if (!(Reader(in) >> outcome >> familyName >> projectName >> reason).Ok())
        return false;
    // The cast below would take any integer, so the range is checked first; this needs Loaded and
    // NoProject to stay the first and last outcomes.
    if (outcome < static_cast<std::int32_t>(Outcome::Loaded) || outcome > static_cast<std::int32_t>(Outcome::NoProject))
        return false;
    m_outcome = static_cast<Outcome>(outcome);
    m_familyName = std::move(familyName);
    m_projectName = std::move(projectName);
    m_reason = std::move(reason);
    return true;
}

} // namespace qolt
