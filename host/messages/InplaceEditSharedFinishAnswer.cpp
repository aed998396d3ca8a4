// qolt::InplaceEditSharedFinishAnswer: the project's answer to an in-place finish.
#include "qolt/InplaceEditSharedFinishAnswer.h"

#include "MessageWire.h"

// Sends the outcome of a finished edit with three strings, and takes an answer back only if it is
// complete and its outcome is in range.
QOLT_REGISTER_NDB_CLASS(qolt, InplaceEditSharedFinishAnswer)

namespace qolt {

using namespace messages_detail;

void InplaceEditSharedFinishAnswer::Serialize(QDataStream& out) const
{
    Writer(out) << static_cast<std::int32_t>(m_outcome) << m_familyFilePath << m_familyName << m_projectName;
}

bool InplaceEditSharedFinishAnswer::Deserialize(QDataStream& in)
{
    std::int32_t outcome = 0;
    std::wstring familyFilePath, familyName, projectName;
    if (!(Reader(in) >> outcome >> familyFilePath >> familyName >> projectName).Ok())
        return false;
    // Checked before the cast, which would let any number through; an outcome added outside Loaded
    // to EditEnded would be refused here.
    if (outcome < static_cast<std::int32_t>(Outcome::Loaded) || outcome > static_cast<std::int32_t>(Outcome::EditEnded))
        return false;
    m_outcome = static_cast<Outcome>(outcome);
    m_familyFilePath = std::move(familyFilePath);
    m_familyName = std::move(familyName);
    m_projectName = std::move(projectName);
    return true;
}

} // namespace qolt
