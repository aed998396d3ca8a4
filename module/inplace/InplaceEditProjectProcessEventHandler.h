// The project's side of the in-place conversation (function type 2).
#pragma once
#include "qolt/IProcessServerEventHandle.h"
#include "qolt/InplaceEditSharedFinishAnswer.h"
#include "qolt/UniIdentity.h"

#include <set>
#include <string>

namespace qolt {
class EditFamilySharedContent;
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

    using FinishOutcome = qolt::InplaceEditSharedFinishAnswer::Outcome;

    // The steps of a finish. Those that change the document run inside the finish's transaction
    // and give the debug warning of the step that failed, or null.
    bool IsFromTheEditsEditor(unsigned short senderPort);
    qolt::IUiDocument* FindEditProject();
    // Makes the edit's project current and takes its document and model view; false (with the
    // debug warning of the missing one) when one of them or the application is missing.
    bool MakeEditProjectCurrent(qolt::IUiDocument* pEditUiDoc, qolt::IDocument*& pDocument,
                                qolt::IModelView*& pModelView);
    bool IsProjectBusy(qolt::IDocument* pDocument);
    void EndEditOnProjectSide();
    // The family stays out of the project: the editor and the user are told why, and where the
    // saved family file is.
    void KeepFinishedFamily(unsigned short answerPort, FinishOutcome outcome, const qolt::EditFamilySharedContent& finish,
                            qolt::IDocument* pDocument);
    void AnswerFinish(unsigned short answerPort, FinishOutcome outcome, const qolt::EditFamilySharedContent& finish,
                      qolt::IDocument* pDocument);
    const wchar_t* LoadFinishedFamily(qolt::IDocument* pDocument, qolt::IModelView* pModelView,
                                      const qolt::EditFamilySharedContent& finish);
    const wchar_t* PlaceNewInstance(qolt::IDocument* pDocument, qolt::IModelView* pModelView,
                                    const std::wstring& familyName);
    const wchar_t* CreateNewInstance(qolt::IDocument* pDocument, const std::wstring& familyName,
                                     const qolt::ElementId& workLevelId, qolt::IInstance*& pInstance,
                                     qolt::UniIdentity& categoryId);
    const wchar_t* SetNewInstanceStoreyLevel(qolt::IDocument* pDocument, qolt::IInstance* pInstance,
                                             const qolt::UniIdentity& categoryId, const qolt::ElementId& workLevelId);
    const wchar_t* ReplaceEditedElement(qolt::IDocument* pDocument, const qolt::ElementId& editingElementId,
                                        qolt::IInstance* pInstance);

    bool IsNeedAddParameter(const qolt::UniIdentity& categoryId);
    void RegisterCvPointElementExternalData(qolt::IInstance* instance, qolt::IDocument* document,
                                            const qolt::ElementId& workLevelId);
    void SetCustomParameterDefaultValue(qolt::IInstance* instance);
    void HideParameter(qolt::IInstance* instance);

    // Categories whose new in-place instances get the point external data, the custom
    // parameter defaults and the hidden parameters.
    std::set<qolt::UniIdentity> m_needAddParameterCategories;
};

} // namespace cv
