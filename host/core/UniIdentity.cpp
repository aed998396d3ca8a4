#include "qolt/UniIdentity.h"

namespace qolt {

const UniIdentity& UniIdentity::InvalidUid()
{
    static const UniIdentity invalid;
    return invalid;
}

std::wstring UniIdentity::GetGuidAndDebugString() const
{
    return GuidUtils::ToString(m_guid, true, true) + m_name;
}

} // namespace qolt
