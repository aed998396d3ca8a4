// The project's side of the in-place conversation (function type 2).
#pragma once
#include "qolt/IProcessServerEventHandle.h"
#include "qolt/UniIdentity.h"

#include <set>

namespace qolt {
class IDocument;
class IInstance;
class IModelView;
class IUiDocument;
class ElementId;
} // namespace qolt

namespace cv {

// The project's side of the in-place conversation (function type 2): the family editor reports
// ready, asks for the data of project views, forwards its journal, and ends by finishing or
// cancelling the edit. Owned by the process server; GUI thread.
class InplaceEditProjectProcessEventHandler : public qolt::IProcessServerEventHandle {
public:
    InplaceEditProjectProcessEventHandler();
    ~InplaceEditProjectProcessEventHandler() override;

    void On(qolt::OperationType operationType, qolt::OwnerPtr<qolt::NdbObject> content) override;

private:
    void Ready(qolt::OwnerPtr<qolt::NdbObject> content);
    void RequestViewData(qolt::OwnerPtr<qolt::NdbObject> content);
    void HandleJournalMessage(qolt::OwnerPtr<qolt::NdbObject> content);
    void FinishEditReturnToProject(qolt::OwnerPtr<qolt::NdbObject> content);
    void CancelEditReturnToProject(qolt::OwnerPtr<qolt::NdbObject> content);

    bool IsNeedAddParameter(const qolt::UniIdentity& categoryId);
    void RegisterCvPointElementExternalData(qolt::IInstance* instance, qolt::IDocument* document,
                                            const qolt::ElementId& workLevelId);
    void SetCustomParameterDefaultValue(qolt::IInstance* instance);
    void HideParameter(qolt::IInstance* instance);

    qolt::IUiDocument* GetCurrentUiDocument();
    qolt::IDocument* GetCurDocument();
    qolt::IModelView* GetCurModelView();

    // Categories whose new in-place instances get the point external data, the custom
    // parameter defaults and the hidden parameters.
    std::set<qolt::UniIdentity> m_needAddParameterCategories;
};

} // namespace cv
