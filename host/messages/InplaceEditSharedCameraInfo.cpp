// qolt::InplaceEditSharedCameraInfo: a view's camera for the in-place editor.
#include "qolt/InplaceEditSharedCameraInfo.h"

#include "MessageWire.h"

// Writes a camera's type, axes, distances and lens values in one fixed order and reads them back
// in that same order.
QOLT_REGISTER_NDB_CLASS(qolt, InplaceEditSharedCameraInfo)

namespace qolt {

using namespace messages_detail;

void InplaceEditSharedCameraInfo::Serialize(QDataStream& out) const
{
    Writer(out) << std::int32_t(m_type) << m_position << m_direction << m_upDirection << m_nearDist << m_farDist
                << m_fieldOfView << m_aspectRatio << m_orthoWindowHeight;
}

bool InplaceEditSharedCameraInfo::Deserialize(QDataStream& in)
{
    // The fields go into a scratch object that replaces this one by a single move, so a failed
    // read changes nothing here.
    InplaceEditSharedCameraInfo read;
    std::int32_t type = 0;
    if (!(Reader(in) >> type >> read.m_position >> read.m_direction >> read.m_upDirection >> read.m_nearDist
          >> read.m_farDist >> read.m_fieldOfView >> read.m_aspectRatio >> read.m_orthoWindowHeight)
             .Ok())
        return false;
    // The type travels as 32 bits, hence the detour through a local.
    read.m_type = type;
    *this = std::move(read);
    return true;
}

} // namespace qolt
