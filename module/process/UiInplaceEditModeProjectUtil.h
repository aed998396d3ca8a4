// Starting an in-place edit, and the project's views for the family editor.
#pragma once
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/OwnerPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qolt {
class IDocument;
}

#define CV_UI_INPLACE_EDIT_PROJECT_EXPORT __attribute__((visibility("default")))

// The project's side of starting an in-place edit and of showing the project to the family
// editor. Static operations only; GUI thread. Exported for the host's other modules.
class CV_UI_INPLACE_EDIT_PROJECT_EXPORT UiInplaceEditModeProjectUtil {
public:
    // Hands the content to a running family editor or starts one in in-place mode, masks the
    // project window and waits for the editor's port. The content (stamped with this process's
    // port) and the creating flag stay in the editing state, together with the project the edit
    // belongs to. True when the content went out or an editor was started and waited for; false,
    // with a debug warning, on every failure before that. A wait that finds no port ends the
    // watch and brings the project window back.
    static bool StartInplaceEditProject(qolt::IDocument* document, qolt::OwnerPtr<qolt::InplaceEditSharedContent> content,
                                        bool isCreating);

    // The first of baseName1, baseName2, ... that names no family configuration of the
    // document; empty (debug warning) for a null document.
    static std::wstring CreateUniqueInPlaceFamDocName(const qolt::IDocument* document, const std::wstring& baseName);

    // Appends one description per model view of the document, in the document's order, in
    // project coordinates. Always true.
    static bool GetViewList(qolt::IDocument* document, std::vector<qolt::OwnerPtr<qolt::InplaceEditSharedModelViewInfo>>& views);

    // The picture of one view for the family editor: its camera and the graphics of every
    // element it shows (except the single selected one), moved by minus the in-place insertion
    // point, with every shape reference replaced by the referenced geometry, and each style and
    // material used listed once. Null for a null document, an unknown view, a missing selection
    // service or a null single selected object.
    static qolt::OwnerPtr<qolt::InplaceEditSharedViewContent> GetSharedViewContent(
        qolt::IDocument* document, const qolt::InplaceEditSharedModelViewInfo& viewInfo);

    // About how many bytes of mesh arrays GetSharedViewContent would give for that view, with the
    // referenced geometry counted once per reference, without copying any of it; 0 for a null
    // document or an unknown view. The count stops with the first shape that takes it to
    // `enough` or beyond.
    static std::uint64_t EstimateSharedViewContentBytes(qolt::IDocument* document,
                                                        const qolt::InplaceEditSharedModelViewInfo& viewInfo,
                                                        std::uint64_t enough = UINT64_MAX);
};
