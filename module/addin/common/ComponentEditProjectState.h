// The process-wide state of the family edit in progress.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/OwnerPtr.h"

#include <string>

namespace qolt {
class InplaceEditSharedContent;
class EditFamilySharedContent;
} // namespace qolt

#define CV_UI_INPLACE_EDIT_EXPORT __attribute__((visibility("default")))

// The project's memory of the family edit in progress: what the family editor is sent when it
// reports ready, the level and mode of an in-place edit, and the in-place editor's port.
// One instance per process, created on first use and destroyed when the library unloads.
// GUI thread only; the getters hand out pointers that stay owned by the state.
class CV_UI_INPLACE_EDIT_EXPORT ComponentEditProjectState {
public:
    static ComponentEditProjectState* Get();

    qolt::InplaceEditSharedContent* GetInplaceEditSharedContent();
    // Takes the content and destroys the one held before, unless it is the same object.
    void SetInplaceEditSharedContent(qolt::OwnerPtr<qolt::InplaceEditSharedContent> opContent);

    qolt::ElementId GetWorkLevelId();
    void SetWorkLevelId(qolt::ElementId workLevelId);

    bool GetIsCreating();
    void SetIsCreating(bool isCreating);

    unsigned short GetFamilyPort();
    void SetFamilyPort(unsigned short port);

    // The in-place edit itself. The launch begins an edit for a project (its document's runtime
    // id, kept until the next launch); its finish or cancel ends it, once. The project giving up
    // its watch of the editor does not end the edit: a finish that comes after that is still this
    // edit's, and loads, once. The finish loads the family into this project only.
    void BeginInplaceEdit(const std::wstring& documentRuntimeId);
    const std::wstring& GetInplaceEditDocumentId();
    // True from BeginInplaceEdit until EndInplaceEdit.
    bool IsInplaceEditOpen();
    void EndInplaceEdit();

    // Set by other modules of the host application; nothing in this module writes it.
    qolt::EditFamilySharedContent* GetEditFamilySharedContent();
    void SetEditFamilySharedContent(qolt::OwnerPtr<qolt::EditFamilySharedContent> opContent);

    ~ComponentEditProjectState();

    ComponentEditProjectState(const ComponentEditProjectState&) = delete;
    ComponentEditProjectState& operator=(const ComponentEditProjectState&) = delete;

private:
    ComponentEditProjectState();

    qolt::OwnerPtr<qolt::InplaceEditSharedContent> m_opInplaceEditSharedContent;
    qolt::ElementId m_workLevelId;
    bool m_isCreating;
    unsigned short m_familyPort;
    qolt::OwnerPtr<qolt::EditFamilySharedContent> m_opEditFamilySharedContent;
    std::wstring m_inplaceEditDocumentId;
    bool m_inplaceEditOpen;
};
