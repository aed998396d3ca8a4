// qolt::UniIdentity: category identities and their text form.
#include "qolt/UniIdentity.h"

namespace qolt {

const UniIdentity& UniIdentity::InvalidUid()
{
    static const UniIdentity invalid;
    return invalid;
}

const std::wstring& UniIdentity::NoName()
{
    static const std::wstring none;
    return none;
}

std::wstring UniIdentity::GetGuidAndDebugString() const
{
    return GuidUtils::ToString(m_guid, true, true) + GetName();
}

} // namespace qolt
