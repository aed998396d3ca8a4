// qolt::UserDataSharedContent: the signed-in user's data for the family editor.
#include "qolt/UserDataSharedContent.h"

#include "MessageWire.h"

// Carries six fields of user data in one fixed order; a field added to one method must go to the
// same place in the other.
QOLT_REGISTER_NDB_CLASS(qolt, UserDataSharedContent)

namespace qolt {

using namespace messages_detail;

void UserDataSharedContent::Serialize(QDataStream& out) const
{
    Writer(out) << m_globalId << m_userId << m_deviceId << m_cloudTextureLibToken << m_cloudTextureLibId
                << m_cloudTextureLibProductCode;
}

bool UserDataSharedContent::Deserialize(QDataStream& in)
{
    UserDataSharedContent read;
    // Any field that fails ends the read before the move below, which leaves the present data in
    // place.
    if (!(Reader(in) >> read.m_globalId >> read.m_userId >> read.m_deviceId >> read.m_cloudTextureLibToken
          >> read.m_cloudTextureLibId >> read.m_cloudTextureLibProductCode)
             .Ok())
        return false;
    *this = std::move(read);
    return true;
}

} // namespace qolt
