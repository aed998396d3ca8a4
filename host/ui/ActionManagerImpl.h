// The action manager: the running action, its children and its events.
#pragma once
#include "core/ObserverList.h"
#include "qolt/IActionManager.h"

#include <QObject>

#include <vector>

namespace qolt {

class ICommand;

class ActionManagerImpl final : public QObject, public IActionManager {
    Q_OBJECT
public:
    static ActionManagerImpl* Instance();

    bool StartAction(OwnerPtr<IAction> action, bool popExisting) override;
    bool StartChildAction(IAction* parent, OwnerPtr<IAction> child) override;
    void CancelAllActions() override;
    IAction* GetCurrentAction() const override;
    int GetActionCount() const override { return int(m_stack.size()); }
    bool IsRunning(const IAction* action) const override;

    bool OnLButtonDown(IUiView* view, const ViewMouseInput& input) override;
    bool OnLButtonUp(IUiView* view, const ViewMouseInput& input) override;
    bool OnLButtonDoubleClick(IUiView* view, const ViewMouseInput& input) override;
    bool OnRButtonDown(IUiView* view, const ViewMouseInput& input) override;
    bool OnRButtonUp(IUiView* view, const ViewMouseInput& input) override;
    bool OnMovePoint(IUiView* view, const ViewMouseInput& input) override;
    bool OnKeyDown(IUiView* view, int key) override;
    bool OnKeyUp(IUiView* view, int key) override;
    bool OnReceiveViewInputData(IUiView* view, const std::wstring& input) override;
    void OnViewSwitched(IUiView* newView) override;
    void ProcessFinishedActions() override;

    int AddObserver(std::function<void(Event, const IAction&)> observer) override { return m_observers.Add(std::move(observer)); }
    void RemoveObserver(int handle) override { m_observers.Remove(handle); }

    // What the running actions ask of the user: the innermost prompt that is not empty (a child
    // such as a pick of a point may have none of its own and works for its parent's). Empty
    // when idle.
    std::wstring GetCurrentPrompt() const;

    // From ActionBase.
    void RequestProcessFinished();
    void OnPromptChanged(const IAction* action);
    // From the command manager's hook, before a command runs.
    void BeforeCommand(ICommand& command);

private:
    ActionManagerImpl();

    // Every call into an action goes through here: while any call is on the stack nothing is
    // destroyed, so an action may mark itself finished (or a nested event loop may finish it)
    // without being freed under its own feet.
    template <typename F>
    bool callInto(F&& f);
    void emptyGraveyard();
    // Puts the action on top of the stack, tells the observers it started and initialises it.
    void pushAndInit(OwnerPtr<IAction> action);
    void cancelFrom(std::size_t index);
    static bool isFinished(const IAction& action);

    std::vector<OwnerPtr<IAction>> m_stack;
    std::vector<OwnerPtr<IAction>> m_graveyard;
    int m_callDepth = 0;
    bool m_processQueued = false;
    std::wstring m_pendingCommandId;
    ObserverList<Event, const IAction&> m_observers;
};

} // namespace qolt
