// qolt::ActionBase: the neutral answers every action starts from.
#include "qolt/ActionBase.h"

#include "ActionManagerImpl.h"
#include "qolt/ICanvas.h"
#include "qolt/IUiView.h"
#include "qolt/UiDocumentViewUtils.h"

#include <Qt>

namespace qolt {

// Supplies the neutral behaviour of an action: input handlers report the event as unused, hooks do
// nothing, and Escape alone ends the action. An action's end is a status that MarkFinishStatus
// records once; the manager reads it back through GetActionOutput and removes the action later.
// Prompt changes and child actions also go through the manager, so this class holds the action's
// own state while the manager holds the stack.
ActionBase::ActionBase() = default;
ActionBase::~ActionBase() = default;

void ActionBase::InitAction(IUiView*) {}
void ActionBase::ActionCancelled() {}

ActionOutput ActionBase::GetActionOutput() const
{
    // Only the status is filled in. An action with results overrides this and must still set
    // finishStatus, because the manager decides from it whether the action has ended.
    ActionOutput output;
    output.finishStatus = m_finishStatus;
    return output;
}

bool ActionBase::OnLButtonDown(IUiView*, const ViewMouseInput&) { return false; }
bool ActionBase::OnLButtonUp(IUiView*, const ViewMouseInput&) { return false; }
bool ActionBase::OnLButtonDoubleClick(IUiView*, const ViewMouseInput&) { return false; }
bool ActionBase::OnRButtonDown(IUiView*, const ViewMouseInput&) { return false; }
bool ActionBase::OnRButtonUp(IUiView*, const ViewMouseInput&) { return false; }
bool ActionBase::OnMovePoint(IUiView*, const ViewMouseInput&) { return false; }

bool ActionBase::OnKeyDown(IUiView*, int key)
{
    // Escape takes the finished route: the manager reports the action to its parent through
    // OnChildActionFinished, with Cancelled as the status, instead of calling ActionCancelled on
    // it.
    if (key != Qt::Key_Escape)
        return false;
    MarkFinishStatus(ActionFinishStatus::Cancelled);
    return true;
}

bool ActionBase::OnKeyUp(IUiView*, int) { return false; }
bool ActionBase::OnReceiveViewInputData(IUiView*, const std::wstring&) { return false; }
bool ActionBase::OnCommand(IUiView*, const std::wstring&) { return false; }
bool ActionBase::OnViewSwitched(IUiView*) { return false; }
bool ActionBase::IsSupportViewSwitch() const { return false; }
void ActionBase::OnChildActionFinished(IUiView*, const ActionOutput&) {}
std::wstring ActionBase::GetCursorPath() const { return std::wstring(); }
std::wstring ActionBase::GetMouseTooltipMessage() const { return std::wstring(); }
bool ActionBase::PrepareContextMenu(std::vector<std::wstring>&) { return false; }
std::wstring ActionBase::GetPromptMessage() const { return m_prompt; }

bool ActionBase::GetValidRangeOfLength(double&, double&) const { return false; }
bool ActionBase::GetValidRangeOfAngle(double&, double&) const { return false; }
bool ActionBase::PreviewKeyEvent(IUiView*, int) { return false; }
bool ActionBase::PreviewMouseEvent(IUiView*, const ViewMouseInput&) { return false; }
bool ActionBase::PreviewCommand(const std::wstring&) { return false; }
void ActionBase::SetCommandId(const std::wstring& commandId) { m_commandId = commandId; }
const std::wstring& ActionBase::GetCommandId() const { return m_commandId; }
void ActionBase::OnMoveCallback(IUiView*, const Vector3d&) {}
void ActionBase::SetUiDocument(IUiDocument* pUiDocument) { m_pUiDocument = pUiDocument; }

void ActionBase::MarkFinishStatus(ActionFinishStatus status)
{
    // The first final status stays: a later one is ignored, and Unfinished cannot reopen an
    // action.
    if (m_finishStatus != ActionFinishStatus::Unfinished || status == ActionFinishStatus::Unfinished)
        return;
    m_finishStatus = status;
    // This only posts a request, so the action still exists when the call returns and the handler
    // may go on using its members.
    ActionManagerImpl::Instance()->RequestProcessFinished();
}

void ActionBase::SetPromptMessage(const std::wstring& text)
{
    // Setting the same text again notifies nobody, so a handler may set its prompt on each mouse
    // move.
    if (m_prompt == text)
        return;
    m_prompt = text;
    ActionManagerImpl::Instance()->OnPromptChanged(this);
}

void ActionBase::UpdateView()
{
    if (IUiView* view = UiDocumentViewUtils::GetCurrentUiView())
        if (ICanvas* canvas = view->GetCanvas())
            canvas->Refresh();
}

bool ActionBase::StartChildAction(OwnerPtr<IAction> child)
{
    // The manager refuses a child unless this action is on top of the stack. Ownership is given up
    // either way, so after false the child is gone.
    return ActionManagerImpl::Instance()->StartChildAction(this, std::move(child));
}

ISnapCandidatesPreprocessor* ActionBase::GetSnapCandidatesPreprocessor()
{
    return nullptr;
}

} // namespace qolt
