// qolt::IAction: interactive actions in a view.
#pragma once
#include "qolt/Vector3d.h"

#include <string>
#include <vector>

namespace qolt {

class IUiDocument;
class IUiView;

// How an action ended. The values are the ones actions pass to MarkFinishStatus.
enum class ActionFinishStatus : int {
    Unfinished = 0,
    Successful = 1,
    Cancelled = 2,
};

// What a finished action hands to its parent.
struct ActionOutput {
    ActionFinishStatus finishStatus = ActionFinishStatus::Unfinished;
    std::vector<Vector3d> points;
};

// Mouse input in a view: the point under the cursor on the view's pick plane (project
// coordinates), the pixel in the canvas, and the Qt keyboard modifiers.
struct ViewMouseInput {
    Vector3d point;
    int pixelX = 0;
    int pixelY = 0;
    int modifiers = 0;
};

// An interactive action that a command may return; the host's action manager runs it (see
// qolt::IActionManager). The slot order of the virtual operations is part of the contract.
// Every call comes on the GUI thread. Event handlers return true when they used the event.
class IAction {
public:
    virtual ~IAction() = default;

    // The action becomes active in a view (may be null when no view is open).
    virtual void InitAction(IUiView* pCurrentView) = 0;
    // The manager ends the action before it finished itself (a new command, Esc on a parent,
    // the document closing). It must not start child actions from here.
    virtual void ActionCancelled() = 0;
    virtual ActionOutput GetActionOutput() const = 0;

    virtual bool OnLButtonDown(IUiView* pCurrentView, const ViewMouseInput& input) = 0;
    virtual bool OnLButtonUp(IUiView* pCurrentView, const ViewMouseInput& input) = 0;
    virtual bool OnLButtonDoubleClick(IUiView* pCurrentView, const ViewMouseInput& input) = 0;
    virtual bool OnRButtonDown(IUiView* pCurrentView, const ViewMouseInput& input) = 0;
    virtual bool OnRButtonUp(IUiView* pCurrentView, const ViewMouseInput& input) = 0;
    virtual bool OnMovePoint(IUiView* pCurrentView, const ViewMouseInput& input) = 0;
    // key is a Qt::Key value.
    virtual bool OnKeyDown(IUiView* pCurrentView, int key) = 0;
    virtual bool OnKeyUp(IUiView* pCurrentView, int key) = 0;
    // Text the user typed into the prompt line (for example coordinates "1000,2000,0").
    virtual bool OnReceiveViewInputData(IUiView* pCurrentView, const std::wstring& input) = 0;
    // A command was invoked while the action runs; true when the action consumed it.
    virtual bool OnCommand(IUiView* pCurrentView, const std::wstring& commandId) = 0;

    // The user switched to another view while the action is active; true means the action
    // has handled the switch by ending itself.
    virtual bool OnViewSwitched(IUiView* pUIView) = 0;
    // False: the manager ends (cancels) the action when the view switches after OnViewSwitched
    // answered false. True: the action goes on in the new view.
    virtual bool IsSupportViewSwitch() const = 0;
    // A child action started with StartChildAction has ended.
    virtual void OnChildActionFinished(IUiView* pCurrentView, const ActionOutput& childOutput) = 0;

    // A cursor image (Qt resource path); empty: the cursor type decides.
    virtual std::wstring GetCursorPath() const = 0;
    virtual std::wstring GetMouseTooltipMessage() const = 0;
    // Entries of the view's context menu while the action runs; false: no menu.
    virtual bool PrepareContextMenu(std::vector<std::wstring>& menuItems) = 0;
    virtual std::wstring GetPromptMessage() const = 0;
    // Limits for typed lengths and angles; false when the action takes none.
    virtual bool GetValidRangeOfLength(double& minLength, double& maxLength) const = 0;
    virtual bool GetValidRangeOfAngle(double& minAngle, double& maxAngle) const = 0;
    // Seen before the event handlers; true swallows the event.
    virtual bool PreviewKeyEvent(IUiView* pCurrentView, int key) = 0;
    virtual bool PreviewMouseEvent(IUiView* pCurrentView, const ViewMouseInput& input) = 0;
    // True lets the command run while the action stays active (view commands); false makes
    // the manager cancel the action first when the command asks for it.
    virtual bool PreviewCommand(const std::wstring& commandId) = 0;
    virtual void SetCommandId(const std::wstring& commandId) = 0;
    virtual const std::wstring& GetCommandId() const = 0;
    // A child action reports the moving point while the user picks.
    virtual void OnMoveCallback(IUiView* pCurrentView, const Vector3d& point) = 0;
    virtual void SetUiDocument(IUiDocument* pUiDocument) = 0;
};

} // namespace qolt
