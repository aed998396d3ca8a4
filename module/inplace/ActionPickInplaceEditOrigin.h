// The action that picks the insertion point of a new in-place family.
#pragma once
#include "cv/CvActionBase.h"
#include "qolt/ElementId.h"
#include "qolt/ISnap.h"
#include "qolt/OwnerPtr.h"
#include "qolt/UniIdentity.h"
#include "qolt/Vector3d.h"

#include <string>
#include <vector>

namespace qolt {
class IUiView;
}

// Creates a new in-place family at a picked point: makes sure the family has a name, a category
// and a work level (asking in the new in-place family dialog for what the command did not
// preset), lets the user pick the insertion point in the current plan or 3D view, and starts
// the family editor in in-place creation mode with the picked point as its origin.
class ActionPickInplaceEditOrigin : public cv::CvActionBase {
public:
    ActionPickInplaceEditOrigin();
    ~ActionPickInplaceEditOrigin() override;

    void InitAction(qolt::IUiView* pCurrentView) override;
    // A plan or 3D view lets the pick go on; any other kind ends the action with a message.
    bool OnViewSwitched(qolt::IUiView* pUIView) override;
    bool IsSupportViewSwitch() const override;
    void OnChildActionFinished(qolt::IUiView* pCurrentView, const qolt::ActionOutput& childOutput) override;

    // Presets that let InitAction skip the dialog (both must be set).
    void SetCategoryId(qolt::UniIdentity categoryUid) { m_categoryUid = categoryUid; }
    void SetFamilyName(std::wstring familyName) { m_familyName = familyName; }

    // Starts the host's pick-point child; false (debug warning) when it could not be made.
    bool SetAndStartChildAction();
    // Builds the in-place start content for a new family at insertionPoint and starts the edit;
    // true when the launch was called.
    bool EnterInplaceEditMode(qolt::IUiView* pCurrentView, const std::wstring& familyName,
                              const qolt::UniIdentity& categoryUid, qolt::Vector3d insertionPoint);

private:
    // Ends the action as cancelled.
    void Cancel() { MarkFinishStatus(qolt::ActionFinishStatus::Cancelled); }

    bool m_isUserCancelled;
    qolt::OwnerPtr<qolt::ISnap> m_opSnap;
    qolt::Vector3d m_pickedPoint;
    std::vector<qolt::Vector3d> m_pickedPoints;
    std::wstring m_familyName;
    qolt::UniIdentity m_categoryUid;
    qolt::ElementId m_workLevelId;
};
