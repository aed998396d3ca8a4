// qolt::LoadFamilyToProjectSharedContent: the question which projects are open, and its answer.
#include "qolt/LoadFamilyToProjectSharedContent.h"

#include "MessageWire.h"

// Carries a port, a service guid and a map of strings, in the same field order both ways.
QOLT_REGISTER_NDB_CLASS(qolt, LoadFamilyToProjectSharedContent)

namespace qolt {

using namespace messages_detail;

void LoadFamilyToProjectSharedContent::Serialize(QDataStream& out) const
{
    Writer(out) << m_requestPort << m_mainServiceGuid << m_pathToName;
}

bool LoadFamilyToProjectSharedContent::Deserialize(QDataStream& in)
{
    LoadFamilyToProjectSharedContent read;
    // The scratch object is dropped on failure, so this content never holds half of a message.
    if (!(Reader(in) >> read.m_requestPort >> read.m_mainServiceGuid >> read.m_pathToName).Ok())
        return false;
    *this = std::move(read);
    return true;
}

} // namespace qolt
