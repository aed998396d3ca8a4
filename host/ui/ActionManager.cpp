// qolt::IActionManager: the running action, its children and its events.
#include "ActionManagerImpl.h"

#include "cv/CmdStatusUtils.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IJournalClient.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/UiDocumentViewUtils.h"

#include <QMetaObject>

namespace qolt {

// Runs the user's actions as a stack: the top one receives mouse and key input while those beneath
// it wait for their children. Actions arrive from the command manager's runner or from a parent
// starting a child, and m_callDepth is raised while their handlers run. They leave by cancellation
// or when ProcessFinishedActions finds a final status; both routes park them in m_graveyard, which
// is emptied only at call depth zero. That delay lets an action end itself, or the whole stack,
// from inside its own handler.
ActionManagerImpl* ActionManagerImpl::Instance()
{
    // Never destroyed: actions may still be referenced by exit handlers of add-ins.
    static ActionManagerImpl* manager = new ActionManagerImpl;
    return manager;
}

IActionManager* IActionManager::Get()
{
    return ActionManagerImpl::Instance();
}

ActionManagerImpl::ActionManagerImpl()
{
    ICommandManager* commands = ICommandManager::Get();
    // popExisting is false because BeforeCommand has already decided, before the command ran,
    // whether the running actions had to go.
    commands->SetActionRunner([](OwnerPtr<IAction> action) { Instance()->StartAction(std::move(action), false); });
    commands->SetBeforeExecuteHook([](ICommand& command) { Instance()->BeforeCommand(command); });
    cv::CmdStatusUtils::SetProjectEnvironmentProvider([] {
        const IDocument* document = UiDocumentViewUtils::GetCurrentDocument();
        return document && !document->IsFamilyDocument();
    });
    IUiDocumentViewManager::Get()->AddObserver([this](IUiView* previous, IUiView* current) {
        // A null current view or an unchanged one leaves the running actions alone.
        if (current && previous != current)
            OnViewSwitched(current);
    });
}

// Loading the UI library installs the action manager as the command manager's runner.
namespace {
// The pointer is discarded; what counts is the constructor's registrations. They run during static
// initialisation, so the managers it asks for must be obtainable that early.
const bool g_installed = (ActionManagerImpl::Instance(), true);
}

template <typename F>
bool ActionManagerImpl::callInto(F&& f)
{
    // Nested calls only count: with the depth at 2, the inner return leaves 1 and collects
    // nothing, and the outer one reaches 0 and collects. f has to return normally, since the
    // decrement follows it.
    ++m_callDepth;
    const bool result = f();
    --m_callDepth;
    if (m_callDepth == 0)
        ProcessFinishedActions();
    return result;
}

bool ActionManagerImpl::isFinished(const IAction& action)
{
    return action.GetActionOutput().finishStatus != ActionFinishStatus::Unfinished;
}

void ActionManagerImpl::BeforeCommand(ICommand& command)
{
    // Remembered so that the action this command starts carries the command's id; StartAction
    // takes it over.
    m_pendingCommandId = command.GetCommandId();
    if (IJournalClient* journal = IJournalClient::Get())
        journal->Record({{L"Type", L"Command"}, {L"Id", command.GetCommandId()}});
    if (command.ShouldClearSelectionBeforeExecution())
        ISelection::Get()->Clear(UiDocumentViewUtils::GetCurrentDocument());
    if (m_stack.empty())
        return;
    IAction* top = m_stack.back().get();
    bool keep = false;
    // The depth is raised by hand instead of through callInto, so an action that finishes itself
    // in PreviewCommand is not collected before the decision below.
    ++m_callDepth;
    keep = top->PreviewCommand(command.GetCommandId());
    --m_callDepth;
    // The stack is cancelled only if the command asks for it and the top action did not claim the
    // command; one true from PreviewCommand keeps all running actions.
    if (!keep && command.ShouldPopExistingActionsBeforeExecution())
        CancelAllActions();
}

bool ActionManagerImpl::StartAction(OwnerPtr<IAction> action, bool popExisting)
{
    if (!action)
        return false;
    // This has to come before the push, or the new action would be cancelled with the old ones.
    if (popExisting)
        CancelAllActions();
    IAction* raw = action.get();
    raw->SetUiDocument(UiDocumentViewUtils::GetCurrentUiDocument());
    // Document and command id are set before InitAction runs. The id is used up here, so a later
    // action does not inherit it.
    if (!m_pendingCommandId.empty()) {
        raw->SetCommandId(m_pendingCommandId);
        m_pendingCommandId.clear();
    }
    pushAndInit(std::move(action));
    return true;
}

bool ActionManagerImpl::StartChildAction(IAction* parent, OwnerPtr<IAction> child)
{
    // Only the top action may start a child, which keeps each action's parent directly beneath it.
    // ProcessFinishedActions and OnMovePoint find the parent by that position.
    if (!child || m_stack.empty() || m_stack.back().get() != parent)
        return false;
    IAction* raw = child.get();
    raw->SetUiDocument(UiDocumentViewUtils::GetCurrentUiDocument());
    raw->SetCommandId(parent->GetCommandId());
    pushAndInit(std::move(child));
    return true;
}

void ActionManagerImpl::pushAndInit(OwnerPtr<IAction> action)
{
    IAction* raw = action.get();
    m_stack.push_back(std::move(action));
    m_observers.Notify(Event::Started, *raw);
    // An action may finish inside InitAction. If no other call into an action is in progress, it
    // is collected before this returns, and the starter finds it already gone.
    callInto([&] {
        raw->InitAction(UiDocumentViewUtils::GetCurrentUiView());
        return true;
    });
}

void ActionManagerImpl::cancelFrom(std::size_t index)
{
    // Goes from the top down, so children are cancelled before their parents: cancelFrom(1) on
    // three actions cancels the third, then the second, and keeps the first. Each is popped before
    // its ActionCancelled, so IsRunning is already false for it there.
    while (m_stack.size() > index) {
        OwnerPtr<IAction> action = std::move(m_stack.back());
        m_stack.pop_back();
        ++m_callDepth;
        action->ActionCancelled();
        --m_callDepth;
        m_observers.Notify(Event::Cancelled, *action);
        // Parked, not destroyed, because a handler of this very action may be further up the call
        // stack.
        m_graveyard.push_back(std::move(action));
    }
}

void ActionManagerImpl::CancelAllActions()
{
    cancelFrom(0);
    if (m_callDepth == 0)
        emptyGraveyard();
}

void ActionManagerImpl::emptyGraveyard()
{
    // Destructors may cancel or start actions of their own; take the list first.
    std::vector<OwnerPtr<IAction>> doomed;
    doomed.swap(m_graveyard);
    doomed.clear();
}

IAction* ActionManagerImpl::GetCurrentAction() const
{
    return m_stack.empty() ? nullptr : m_stack.back().get();
}

std::wstring ActionManagerImpl::GetCurrentPrompt() const
{
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        std::wstring prompt = (*it)->GetPromptMessage();
        if (!prompt.empty())
            return prompt;
    }
    return std::wstring();
}

bool ActionManagerImpl::IsRunning(const IAction* action) const
{
    // Compares addresses without dereferencing the argument, so a pointer to an action that has
    // since been destroyed may be asked about.
    for (const auto& a : m_stack)
        if (a.get() == action)
            return true;
    return false;
}

void ActionManagerImpl::RequestProcessFinished()
{
    // One queued pass collects however many actions finish before it runs.
    if (m_processQueued)
        return;
    m_processQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the pass, so that an action finishing during it can queue another.
            m_processQueued = false;
            // Inside a call into an action the outermost call processes when it returns.
            if (m_callDepth == 0)
                ProcessFinishedActions();
        },
        Qt::QueuedConnection);
}

void ActionManagerImpl::OnPromptChanged(const IAction* action)
{
    if (action)
        m_observers.Notify(Event::PromptChanged, *action);
}

void ActionManagerImpl::ProcessFinishedActions()
{
    if (m_callDepth > 0)
        return;
    // Starts again from the bottom after each action, because OnChildActionFinished may finish the
    // parent or start a new child.
    for (;;) {
        std::size_t index = m_stack.size();
        // The lowest finished action is taken first. With A, B, C on the stack and B finished, C
        // is cancelled and B is reported to A. An index equal to the size means none was found.
        for (std::size_t i = 0; i < m_stack.size(); ++i)
            if (isFinished(*m_stack[i])) {
                index = i;
                break;
            }
        if (index == m_stack.size())
            break;
        cancelFrom(index + 1);
        OwnerPtr<IAction> finished = std::move(m_stack.back());
        m_stack.pop_back();
        const ActionOutput output = finished->GetActionOutput();
        m_observers.Notify(Event::Finished, *finished);
        if (index > 0) {
            IAction* parent = m_stack[index - 1].get();
            ++m_callDepth;
            // The finished child is already off the stack, so the parent is on top again and may
            // start its next child from here.
            parent->OnChildActionFinished(UiDocumentViewUtils::GetCurrentUiView(), output);
            --m_callDepth;
        }
        // The child's results point into its parent, which is alive until it is processed.
        m_graveyard.push_back(std::move(finished));
    }
    emptyGraveyard();
}

namespace {
using MouseHandler = bool (IAction::*)(IUiView*, const ViewMouseInput&);
}

// The action's preview sees the event first, and true from it keeps the event from the handler
// proper. The raw pointer lasts through both calls because nothing is destroyed until callInto has
// returned to depth zero.
#define CORVID_DISPATCH_MOUSE(Name)                                                        \
    bool ActionManagerImpl::Name(IUiView* view, const ViewMouseInput& input)               \
    {                                                                                      \
        if (m_stack.empty())                                                               \
            return false;                                                                  \
        IAction* top = m_stack.back().get();                                               \
        return callInto([&] { return top->PreviewMouseEvent(view, input) || top->Name(view, input); }); \
    }

CORVID_DISPATCH_MOUSE(OnLButtonDown)
CORVID_DISPATCH_MOUSE(OnLButtonUp)
CORVID_DISPATCH_MOUSE(OnLButtonDoubleClick)
CORVID_DISPATCH_MOUSE(OnRButtonDown)
CORVID_DISPATCH_MOUSE(OnRButtonUp)
#undef CORVID_DISPATCH_MOUSE

bool ActionManagerImpl::OnMovePoint(IUiView* view, const ViewMouseInput& input)
{
    if (m_stack.empty())
        return false;
    IAction* top = m_stack.back().get();
    IAction* parent = m_stack.size() > 1 ? m_stack[m_stack.size() - 2].get() : nullptr;
    return callInto([&] {
        if (top->PreviewMouseEvent(view, input))
            return true;
        const bool used = top->OnMovePoint(view, input);
        // The top action's handler may have removed the parent, so it is looked up again before
        // the call. The parent gets the point whether or not the child used the event, but not
        // when the preview consumed it.
        if (parent && IsRunning(parent))
            parent->OnMoveCallback(view, input.point);
        return used;
    });
}

bool ActionManagerImpl::OnKeyDown(IUiView* view, int key)
{
    if (m_stack.empty())
        return false;
    IAction* top = m_stack.back().get();
    return callInto([&] { return top->PreviewKeyEvent(view, key) || top->OnKeyDown(view, key); });
}

bool ActionManagerImpl::OnKeyUp(IUiView* view, int key)
{
    if (m_stack.empty())
        return false;
    IAction* top = m_stack.back().get();
    // Key releases have no preview step, unlike presses.
    return callInto([&] { return top->OnKeyUp(view, key); });
}

bool ActionManagerImpl::OnReceiveViewInputData(IUiView* view, const std::wstring& input)
{
    if (m_stack.empty())
        return false;
    IAction* top = m_stack.back().get();
    return callInto([&] { return top->OnReceiveViewInputData(view, input); });
}

void ActionManagerImpl::OnViewSwitched(IUiView* newView)
{
    callInto([&] {
        // Walks from the parents up to the children, as a parent's end takes its children along.
        // If the second of three actions does not support the switch, it and the third are
        // cancelled and the first stays.
        for (std::size_t i = 0; i < m_stack.size(); ++i) {
            IAction* action = m_stack[i].get();
            if (action->OnViewSwitched(newView))
                break; // it ended itself; its children go with it
            // The handler may have taken the action off the stack, and then i no longer refers to
            // it.
            if (!IsRunning(action))
                break;
            if (!action->IsSupportViewSwitch()) {
                cancelFrom(i);
                break;
            }
        }
        return true;
    });
}

} // namespace qolt
