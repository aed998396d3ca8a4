// qolt::IActionManager: the stack of running actions.
#pragma once
#include "qolt/IAction.h"
#include "qolt/OwnerPtr.h"

#include <functional>
#include <string>

namespace qolt {

// Runs actions as a stack: the innermost (top) action gets the view's input; a child started
// with ActionBase::StartChildAction runs on top of its parent. After every call into an
// action the manager removes the actions that have marked their finish status, innermost
// first, telling each parent with OnChildActionFinished. The manager is the command manager's
// action runner (installed when the UI library loads). GUI thread only.
class IActionManager {
public:
    virtual ~IActionManager() = default;

    // Never null while the UI library is loaded.
    static IActionManager* Get();

    // Runs a top-level action in the current view. With popExisting the running actions are
    // cancelled first. False (the action is destroyed) for a null action.
    virtual bool StartAction(OwnerPtr<IAction> action, bool popExisting = true) = 0;
    // Runs child on top of parent, which must be the innermost running action.
    virtual bool StartChildAction(IAction* parent, OwnerPtr<IAction> child) = 0;
    // Cancels every running action (ActionCancelled, innermost first, no parent is told).
    virtual void CancelAllActions() = 0;

    // Innermost running action; null when idle.
    virtual IAction* GetCurrentAction() const = 0;
    virtual int GetActionCount() const = 0;
    virtual bool IsRunning(const IAction* action) const = 0;

    // Input from a view's canvas, handed to the innermost action (Preview* first). False when
    // no action used it (the canvas then does its own work, such as selecting).
    virtual bool OnLButtonDown(IUiView* view, const ViewMouseInput& input) = 0;
    virtual bool OnLButtonUp(IUiView* view, const ViewMouseInput& input) = 0;
    virtual bool OnLButtonDoubleClick(IUiView* view, const ViewMouseInput& input) = 0;
    virtual bool OnRButtonDown(IUiView* view, const ViewMouseInput& input) = 0;
    virtual bool OnRButtonUp(IUiView* view, const ViewMouseInput& input) = 0;
    virtual bool OnMovePoint(IUiView* view, const ViewMouseInput& input) = 0;
    virtual bool OnKeyDown(IUiView* view, int key) = 0;
    virtual bool OnKeyUp(IUiView* view, int key) = 0;
    virtual bool OnReceiveViewInputData(IUiView* view, const std::wstring& input) = 0;
    // The current view changed: every running action, outermost first, is told; one that
    // answers true has ended itself; one that answers false and does not support a view
    // switch is cancelled.
    virtual void OnViewSwitched(IUiView* newView) = 0;

    // Removes finished actions now (normally done after each call into an action).
    virtual void ProcessFinishedActions() = 0;

    enum class Event { Started, Finished, Cancelled, PromptChanged };
    // Observers see every action start and end and every prompt change of the innermost action.
    virtual int AddObserver(std::function<void(Event, const IAction&)> observer) = 0;
    virtual void RemoveObserver(int handle) = 0;
};

} // namespace qolt
