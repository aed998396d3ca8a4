// The project's side of the family edit conversation (function type 3).
#pragma once
#include "qolt/IProcessServerEventHandle.h"

#include <cstdint>
#include <deque>

namespace cv {

// The project's side of the family-editing conversation: answers the family editor's Ready and
// its questions about the open projects, and loads the family it reports finished. Owned by the
// process server; each end of an edit is answered (EndEditAnswer) with what became of the family.
// Its only state is the loads waiting for the one under way.
class EditFamilyInProjectProcessEventHandler : public qolt::IProcessServerEventHandle {
public:
    EditFamilyInProjectProcessEventHandler() = default;
    ~EditFamilyInProjectProcessEventHandler() override = default;

    void On(qolt::OperationType operation, qolt::OwnerPtr<qolt::NdbObject> content) override;

private:
    void OnReady(qolt::OwnerPtr<qolt::NdbObject> content);
    void OnRequestProjectDocument(qolt::OwnerPtr<qolt::NdbObject> content);
    void OnEndEdit(qolt::OwnerPtr<qolt::NdbObject> content);

    // True while an end of an edit is being loaded (its question may be open).
    bool m_loading = false;
    // Ends of edits that arrived meanwhile, loaded in their order after it, each with the port
    // its sender listens on (for the answer).
    struct PendingEndEdit {
        qolt::OwnerPtr<qolt::NdbObject> content;
        std::uint16_t senderPort = 0;
    };
    std::deque<PendingEndEdit> m_pendingEndEdits;
};

} // namespace cv
