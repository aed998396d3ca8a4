// qolt::InplaceEditSharedContent: the start content of an in-place edit.
#include "qolt/InplaceEditSharedContent.h"

#include "MessageWire.h"

QOLT_REGISTER_NDB_CLASS(qolt, InplaceEditSharedContent)

namespace qolt {

using namespace messages_detail;

namespace {
// Presence flag of one view.
constexpr quint64 kMinViewBytes = 1;
} // namespace

void InplaceEditSharedContent::Serialize(QDataStream& out) const
{
    Writer w(out);
    w << m_categoryId << m_currentViewName << m_editFamilyFilePath << m_editingElementId << m_familyName
      << m_insertionPoint << m_projectAppPort << std::uint32_t(m_viewInfos.size());
    for (const auto& view : m_viewInfos) {
        w << bool(view);
        if (view)
            view->Serialize(out);
    }
}

bool InplaceEditSharedContent::Deserialize(QDataStream& in)
{
    InplaceEditSharedContent read;
    std::uint32_t viewCount = 0;
    Reader r(in);
    r >> read.m_categoryId >> read.m_currentViewName >> read.m_editFamilyFilePath >> read.m_editingElementId
        >> read.m_familyName >> read.m_insertionPoint >> read.m_projectAppPort;
    if (!r.Count(viewCount, kMinViewBytes).Ok())
        return false;
    // Grows with what really arrives; the count alone reserves nothing.
    for (std::uint32_t i = 0; i < viewCount; ++i) {
        bool present = false;
        if (!(r >> present).Ok())
            return false;
        if (!present) {
            read.m_viewInfos.emplace_back();
            continue;
        }
        auto view = NewOwner<InplaceEditSharedModelViewInfo>();
        if (!view->Deserialize(in))
            return false;
        read.m_viewInfos.push_back(std::move(view));
    }
    *this = std::move(read);
    return true;
}

} // namespace qolt
