// qolt::InplaceEditSharedModelViewInfo: one project view named in the start content.
#include "qolt/InplaceEditSharedModelViewInfo.h"

#include "qolt/GraphicsCodec.h"

#include "MessageWire.h"

// Carries a view's names, type and axes, followed by an optional work plane that GraphicsCodec
// encodes behind a presence flag.
QOLT_REGISTER_NDB_CLASS(qolt, InplaceEditSharedModelViewInfo)

namespace qolt {

using namespace messages_detail;

void InplaceEditSharedModelViewInfo::Serialize(QDataStream& out) const
{
    Writer w(out);
    w << m_viewTypeName << m_viewName << std::int32_t(m_builtInViewType) << m_origin << m_rightDirection
      << m_upDirection << m_viewDirection << bool(m_workPlane);
    if (m_workPlane)
        GraphicsCodec::WritePlane(out, *m_workPlane);
}

bool InplaceEditSharedModelViewInfo::Deserialize(QDataStream& in)
{
    InplaceEditSharedModelViewInfo read;
    std::int32_t viewType = 0;
    bool hasPlane = false;
    Reader r(in);
    r >> read.m_viewTypeName >> read.m_viewName >> viewType >> read.m_origin >> read.m_rightDirection
        >> read.m_upDirection >> read.m_viewDirection >> hasPlane;
    // The number must be a known view type before it is cast, otherwise the whole message is
    // refused.
    if (!r.Ok() || !IsKnownBuiltInViewType(viewType))
        return false;
    read.m_builtInViewType = BuiltInViewType(viewType);
    if (hasPlane) {
        read.m_workPlane = GraphicsCodec::ReadPlane(in);
        // A plane that the flag announced but that cannot be read fails the message; without the
        // flag the view simply has no work plane.
        if (!read.m_workPlane)
            return false;
    }
    *this = std::move(read);
    return true;
}

} // namespace qolt
