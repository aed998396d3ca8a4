// The process-wide state of the family edit in progress.
#include "ComponentEditProjectState.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/InplaceEditSharedContent.h"

namespace {

// Handing back the object already held must not destroy it.
template <typename T>
void Hold(qolt::OwnerPtr<T>& held, qolt::OwnerPtr<T> next)
{
    // Both owners hold one pointer here. Letting go of it in next leaves held as the sole owner;
    // otherwise next would delete the object on return. Two nulls also take this path, harmlessly.
    if (next.get() == held.get()) {
        next.release();
        return;
    }
    // A null next gets here only when something is held: the old object is destroyed and held ends
    // up empty.
    held = std::move(next);
}

} // namespace

// Port 0 means no editor to tell: EndEditBeforeUnload sends its cancel only to a nonzero port.
ComponentEditProjectState::ComponentEditProjectState()
    : m_workLevelId(qolt::ElementId::InvalidID), m_isCreating(false), m_familyPort(0), m_inplaceEditOpen(false)
{
}

// Defined here because deleting the contents needs their complete types, which the header only
// forward-declares.
ComponentEditProjectState::~ComponentEditProjectState()
{
    m_opEditFamilySharedContent.reset();
    m_opInplaceEditSharedContent.reset();
}

ComponentEditProjectState* ComponentEditProjectState::Get()
{
    static ComponentEditProjectState state;
    return &state;
}

qolt::InplaceEditSharedContent* ComponentEditProjectState::GetInplaceEditSharedContent()
{
    return m_opInplaceEditSharedContent.get();
}

void ComponentEditProjectState::SetInplaceEditSharedContent(qolt::OwnerPtr<qolt::InplaceEditSharedContent> opContent)
{
    Hold(m_opInplaceEditSharedContent, std::move(opContent));
}

qolt::ElementId ComponentEditProjectState::GetWorkLevelId()
{
    return m_workLevelId;
}

void ComponentEditProjectState::SetWorkLevelId(qolt::ElementId workLevelId)
{
    m_workLevelId = workLevelId;
}

bool ComponentEditProjectState::GetIsCreating()
{
    return m_isCreating;
}

void ComponentEditProjectState::SetIsCreating(bool isCreating)
{
    m_isCreating = isCreating;
}

unsigned short ComponentEditProjectState::GetFamilyPort()
{
    return m_familyPort;
}

void ComponentEditProjectState::SetFamilyPort(unsigned short port)
{
    m_familyPort = port;
}

const std::wstring& ComponentEditProjectState::GetInplaceEditDocumentId()
{
    // A reference to the member, so the next BeginInplaceEdit changes what the caller sees; copy
    // it to keep the old id.
    return m_inplaceEditDocumentId;
}

void ComponentEditProjectState::BeginInplaceEdit(const std::wstring& documentRuntimeId)
{
    // Beginning again without an end replaces the id: only one edit is tracked.
    m_inplaceEditDocumentId = documentRuntimeId;
    m_inplaceEditOpen = true;
}

bool ComponentEditProjectState::IsInplaceEditOpen()
{
    return m_inplaceEditOpen;
}

void ComponentEditProjectState::EndInplaceEdit()
{
    // Only the flag is cleared, so repeating the call is harmless; port, level, mode and contents
    // stay as they were.
    m_inplaceEditOpen = false;
}

qolt::EditFamilySharedContent* ComponentEditProjectState::GetEditFamilySharedContent()
{
    return m_opEditFamilySharedContent.get();
}

void ComponentEditProjectState::SetEditFamilySharedContent(qolt::OwnerPtr<qolt::EditFamilySharedContent> opContent)
{
    Hold(m_opEditFamilySharedContent, std::move(opContent));
}
