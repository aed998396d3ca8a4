// qolt::InplaceEditSharedElementInfo: one surrounding element's graphics for the in-place editor.
#include "qolt/InplaceEditSharedElementInfo.h"

#include "qolt/GraphicsCodec.h"

#include "MessageWire.h"

// Carries a category and an optional shape; a presence flag between them tells the reader whether
// shape data follows.
QOLT_REGISTER_NDB_CLASS(qolt, InplaceEditSharedElementInfo)

namespace qolt {

using namespace messages_detail;

void InplaceEditSharedElementInfo::Serialize(QDataStream& out) const
{
    Writer(out) << m_categoryUid << bool(m_gRep);
    if (m_gRep)
        GraphicsCodec::WriteElementShape(out, *m_gRep);
}

bool InplaceEditSharedElementInfo::Deserialize(QDataStream& in)
{
    UniIdentity category;
    bool hasShape = false;
    if (!(Reader(in) >> category >> hasShape).Ok())
        return false;
    OwnerPtr<IGraphicsElementShape> shape;
    if (hasShape) {
        shape = GraphicsCodec::ReadElementShape(in);
        if (!shape)
            return false;
    }
    // Both members change only once everything has been read. When the flag was false, shape is
    // still null and this clears any shape held before.
    m_categoryUid = category;
    m_gRep = std::move(shape);
    return true;
}

} // namespace qolt
