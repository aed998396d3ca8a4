// qolt::InplaceEditSharedContent: the start content of an in-place edit.
#include "qolt/InplaceEditSharedContent.h"

#include "MessageWire.h"

// Carries the data that starts an in-place edit as eight unlabelled fields, which both methods
// must list in the same order.
QOLT_REGISTER_NDB_CLASS(qolt, InplaceEditSharedContent)

namespace qolt {

using namespace messages_detail;

void InplaceEditSharedContent::Serialize(QDataStream& out) const
{
    Writer w(out);
    w << m_categoryId << m_currentViewName << m_editFamilyFilePath << m_editingElementId << m_familyName
      << m_insertionPoint << m_projectAppPort << m_viewInfos;
}

bool InplaceEditSharedContent::Deserialize(QDataStream& in)
{
    InplaceEditSharedContent read;
    Reader r(in);
    r >> read.m_categoryId >> read.m_currentViewName >> read.m_editFamilyFilePath >> read.m_editingElementId
        >> read.m_familyName >> read.m_insertionPoint >> read.m_projectAppPort >> read.m_viewInfos;
    // One check covers the whole chain: a failure sticks in r and turns the later reads into
    // no-ops.
    if (!r.Ok())
        return false;
    *this = std::move(read);
    return true;
}

} // namespace qolt
