// qolt::ActionBase: the platform's action base.
#pragma once
#include "qolt/IAction.h"
#include "qolt/OwnerPtr.h"

#include <string>

namespace qolt {

class ISnapCandidatesPreprocessor;

enum class CursorType : int {
    Arrow = 0,
    Crosshair = 1,
    PickPoint = 2,
    Wait = 3,
};

// The platform's action base: neutral answers for every event (Esc cancels the action), the
// finish status, the prompt, the cursor and child actions. An action never destroys itself:
// it marks its finish status and the action manager removes it once the current call into it
// has returned.
class ActionBase : public IAction {
public:
    ActionBase();
    ~ActionBase() override;

    void InitAction(IUiView* pCurrentView) override;
    void ActionCancelled() override;
    ActionOutput GetActionOutput() const override;
    bool OnLButtonDown(IUiView* pCurrentView, const ViewMouseInput& input) override;
    bool OnLButtonUp(IUiView* pCurrentView, const ViewMouseInput& input) override;
    bool OnLButtonDoubleClick(IUiView* pCurrentView, const ViewMouseInput& input) override;
    bool OnRButtonDown(IUiView* pCurrentView, const ViewMouseInput& input) override;
    bool OnRButtonUp(IUiView* pCurrentView, const ViewMouseInput& input) override;
    bool OnMovePoint(IUiView* pCurrentView, const ViewMouseInput& input) override;
    // Esc marks the action cancelled.
    bool OnKeyDown(IUiView* pCurrentView, int key) override;
    bool OnKeyUp(IUiView* pCurrentView, int key) override;
    bool OnReceiveViewInputData(IUiView* pCurrentView, const std::wstring& input) override;
    bool OnCommand(IUiView* pCurrentView, const std::wstring& commandId) override;
    bool OnViewSwitched(IUiView* pUIView) override;
    bool IsSupportViewSwitch() const override;
    void OnChildActionFinished(IUiView* pCurrentView, const ActionOutput& childOutput) override;
    std::wstring GetCursorPath() const override;
    std::wstring GetMouseTooltipMessage() const override;
    bool PrepareContextMenu(std::vector<std::wstring>& menuItems) override;
    std::wstring GetPromptMessage() const override;
    bool GetValidRangeOfLength(double& minLength, double& maxLength) const override;
    bool GetValidRangeOfAngle(double& minAngle, double& maxAngle) const override;
    bool PreviewKeyEvent(IUiView* pCurrentView, int key) override;
    bool PreviewMouseEvent(IUiView* pCurrentView, const ViewMouseInput& input) override;
    bool PreviewCommand(const std::wstring& commandId) override;
    void SetCommandId(const std::wstring& commandId) override;
    const std::wstring& GetCommandId() const override;
    void OnMoveCallback(IUiView* pCurrentView, const Vector3d& point) override;
    void SetUiDocument(IUiDocument* pUiDocument) override;

    // Records how the action ended; the manager removes it after the current call. The first
    // mark other than Unfinished wins.
    void MarkFinishStatus(ActionFinishStatus status);
    ActionFinishStatus GetFinishStatus() const { return m_finishStatus; }
    bool IsFinished() const { return m_finishStatus != ActionFinishStatus::Unfinished; }

    // The prompt shows in the main window's status bar while the action is the innermost one.
    void SetPromptMessage(const std::wstring& text);
    // Repaints the current view.
    void UpdateView();
    // Hands the child to the action manager, which runs it on top of this action and calls
    // OnChildActionFinished when it ends. False (the child is destroyed) when this action is
    // not running in the manager or the child is null.
    bool StartChildAction(OwnerPtr<IAction> child);
    // Null by default: picks keep every snap candidate.
    virtual ISnapCandidatesPreprocessor* GetSnapCandidatesPreprocessor();

    CursorType GetCursorType() const { return m_cursorType; }
    void SetCursorType(CursorType type) { m_cursorType = type; }
    IUiDocument* GetUiDocument() const { return m_pUiDocument; }

private:
    ActionFinishStatus m_finishStatus = ActionFinishStatus::Unfinished;
    std::wstring m_prompt;
    std::wstring m_commandId;
    CursorType m_cursorType = CursorType::Arrow;
    IUiDocument* m_pUiDocument = nullptr;
};

} // namespace qolt
