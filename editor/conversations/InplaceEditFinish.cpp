// The in-place edit conversation on the family editor's side: the journal, the finish and its
// answer, the watch on the project, the cancel and the end.
#include "InplaceEditConversation.h"
#include "InplaceEditTimes.h"

#include "EditorApplication.h"
#include "EditorLog.h"
#include "EditorMainWindow.h"
#include "EditorMessages.h"
#include "EditorText.h"
#include "FamilyEditConversation.h"
#include "FamilySession.h"
#include "FamilyShapeView.h"
#include "InplaceContextView.h"
#include "InplaceScene.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/Guid.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedFinishAnswer.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/ProcessServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace cv {

namespace {

// How the event file names the outcome of a finish.
QString OutcomeName(int outcome)
{
    using Outcome = qolt::InplaceEditSharedFinishAnswer::Outcome;
    switch (outcome) {
    case int(Outcome::Loaded): return QStringLiteral("loaded");
    case int(Outcome::ProjectClosed): return QStringLiteral("project-closed");
    case int(Outcome::ProjectBusy): return QStringLiteral("project-busy");
    case int(Outcome::LoadFailed): return QStringLiteral("load-failed");
    case int(Outcome::EditEnded): return QStringLiteral("edit-ended");
    default: return QStringLiteral("no-answer");
    }
}

// Why a finished family is not in the project, for the user (the pattern takes the file).
QString NotLoadedText(int outcome)
{
    using Outcome = qolt::InplaceEditSharedFinishAnswer::Outcome;
    switch (outcome) {
    case int(Outcome::ProjectClosed): return EditorText("开始这次在位编辑的项目已关闭，族未载入。编辑后的族文件保留在：%1");
    case int(Outcome::ProjectBusy): return EditorText("项目正忙于另一项操作，族未载入。编辑后的族文件保留在：%1");
    case int(Outcome::LoadFailed): return EditorText("项目未能载入族，项目保持不变。编辑后的族文件保留在：%1");
    case int(Outcome::EditEnded):
        return EditorText("这次在位编辑已被项目中新的在位编辑取代，族未载入。编辑后的族文件保留在：%1");
    default: return EditorText("项目没有确认收到族，族可能未载入。编辑后的族文件保留在：%1");
    }
}

QJsonObject JournalJson(const InplaceEditConversation::JournalLine& line)
{
    QJsonObject o;
    for (const auto& kv : line)
        o.insert(Q(kv.first), Q(kv.second));
    return o;
}

} // namespace

void InplaceEditConversation::OnProjectWindowActivated()
{
    EditorLog::Info(QStringLiteral("the user turned to the project window: the editor comes to the front"));
    EditorLog::Event(QStringLiteral("project-window-activated"));
    m_editor.BringToFront();
    m_editor.RunRuleAfter(kInplaceEditFunction, qolt::OperationType::ProjectWindowActivated);
}

void InplaceEditConversation::OnCancelledByProject()
{
    if (!m_running) {
        EditorLog::Info(QStringLiteral("the project ended an in-place edit that is not running here"));
        return;
    }
    const QString family = m_session->Name();
    EditorLog::Info(QStringLiteral("the project ended the in-place edit of %1").arg(family));
    EditorLog::Event(QStringLiteral("inplace-ended-by-project"), {{QStringLiteral("family"), family}});
    // A finish handed over holds the work in its file, which the project did not take: told as
    // such. A finish's file being written holds it too. Otherwise unsaved work is asked about as
    // on closing the editor; kept, the family stays open here on its own: nothing is lost.
    if (m_awaitingAnswer)
        FinishAnswered(-1, QString());
    const bool keep = !m_finishing && m_running && !m_editor.MayDropChanges(EditorText("结束在位编辑"));
    End(keep);
    if (keep) {
        m_lingerTimer.stop();
        m_editor.BringToFront();
        if (EditorMainWindow* window = m_editor.Window())
            window->ShowNotice(EditorText("项目已结束在位编辑。族“%1”的修改未保存，仍在此打开。").arg(family));
        return;
    }
    // The project is gone or going: nothing is left for an editor started for the edit to answer.
    // A finish's file being written is finished first: the exit waits for the thread pool.
    if (!StartedForInplace())
        return;
    m_lingerTimer.stop();
    m_editor.Quit(0);
}

void InplaceEditConversation::OnJournal(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = ContentOrWarn<qolt::InplaceEditSharedJournalContent>(
        message, QStringLiteral("Journal without a journal line dropped"));
    if (!content)
        return;
    EditorLog::Info(QStringLiteral("journal line from the project: %1 entries").arg(content->GetJournalMessage().size()));
    EditorLog::Event(QStringLiteral("journal-received"), {{QStringLiteral("entries"), JournalJson(content->GetJournalMessage())}});
    m_editor.RunRuleAfter(kInplaceEditFunction, qolt::OperationType::Journal);
}

void InplaceEditConversation::OnEdited(const QString& action, const QStringList& fields)
{
    Journal(action, fields);
}

void InplaceEditConversation::Journal(const QString& action, const QStringList& fields)
{
    if (!m_running)
        return;
    JournalLine line;
    line[L"action"] = action.toStdWString();
    for (int i = 0; i + 1 < fields.size(); i += 2)
        line[fields.at(i).toStdWString()] = fields.at(i + 1).toStdWString();
    SendJournal(std::move(line));
}

bool InplaceEditConversation::SendJournal(JournalLine line)
{
    if (!m_running || m_projectPort == 0)
        return false;
    line[L"app"] = L"AppComponentEditor";
    line[L"seq"] = std::to_wstring(++m_journalSeq);
    qolt::InplaceEditSharedJournalContent content;
    content.SetJournalMessage(line);
    const bool ok = m_editor.Send(m_projectPort, kInplaceEditFunction,
                                  static_cast<std::int32_t>(qolt::OperationType::Journal), &content);
    EditorLog::Event(QStringLiteral("journal-sent"), {{QStringLiteral("entries"), JournalJson(line)}, {QStringLiteral("ok"), ok}});
    return ok;
}

bool InplaceEditConversation::BeginSaveFamily(FamilySession::PendingSave& pending, QString* errorText)
{
    QString folder = FamilyEditConversation::WorkFolder();
    if (m_session->FilePath().isEmpty() && !folder.isEmpty()) {
        // A new family keeps its name as the file's name; a file of that name left by an
        // earlier edit (and perhaps loaded into another project) is never written over.
        const QString name = m_session->Name();
        QString candidate = folder;
        for (int n = 2; QFileInfo::exists(QDir(candidate).filePath(name + QStringLiteral(".cvfam"))); ++n)
            candidate = QDir(folder).filePath(QStringLiteral("%1-%2").arg(name).arg(n));
        folder = candidate;
    }
    if (!m_session->BeginSave(folder, pending, errorText)) {
        EditorLog::Warn(QStringLiteral("cannot save family %1: %2").arg(m_session->Name(), *errorText));
        return false;
    }
    return true;
}

bool InplaceEditConversation::Finish(QString* errorText)
{
    if (!m_running) {
        *errorText = QStringLiteral("no in-place edit runs");
        return false;
    }
    if (m_finishing) {
        *errorText = QStringLiteral("the family is being saved for the finish");
        return false;
    }
    auto pending = std::make_shared<FamilySession::PendingSave>();
    if (!BeginSaveFamily(*pending, errorText)) {
        m_editor.ShowBox(QStringLiteral("保存族"), *errorText);
        return false;
    }
    // The file is written off the GUI thread: a disk that is slow for a moment must not keep
    // the project's heartbeats unanswered, or the project takes the editor for dead and drops
    // the finish. The family stays as it is until the file is written.
    SetFinishing(true);
    EditorLog::Event(QStringLiteral("finish-saving"), {{QStringLiteral("family"), m_session->Name()},
                                                       {QStringLiteral("path"), pending->path}});
    QPointer<InplaceEditConversation> self(this);
    const int generation = m_generation;
    const int slowMs = m_editor.SlowSaveMs();
    QThreadPool::globalInstance()->start([self, generation, pending, slowMs] {
        if (slowMs > 0)
            QThread::msleep(static_cast<unsigned long>(slowMs));
        auto error = std::make_shared<QString>();
        const bool ok = FamilySession::WritePending(*pending, error.get());
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, pending, ok, error] {
                if (self)
                    self->Saved(generation, *pending, ok, *error);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void InplaceEditConversation::Saved(int generation, const FamilySession::PendingSave& pending, bool ok,
                                    const QString& error)
{
    if (generation != m_generation || !m_running) {
        SetFinishing(false);
        EditorLog::Warn(QStringLiteral("the in-place edit ended while its family was saved: no finish sent"));
        return;
    }
    if (!ok) {
        SetFinishing(false);
        EditorLog::Warn(QStringLiteral("cannot save family %1: %2").arg(m_session->Name(), error));
        m_editor.ShowBox(QStringLiteral("保存族"), error);
        return;
    }
    m_session->EndSave(pending);
    const QString saved = pending.path;
    EditorLog::Event(QStringLiteral("saved"), {{QStringLiteral("family"), m_session->Name()}, {QStringLiteral("path"), saved}});
    Journal(QStringLiteral("finish"), {QStringLiteral("family"), m_session->Name()});
    m_editor.Fault(QStringLiteral("before-FinishEdit"));
    qolt::EditFamilySharedContent content;
    content.SetEditFamilyFilePath(saved.toStdWString());
    content.SetFamilyName(m_session->Name().toStdWString());
    const QString family = m_session->Name();
    const bool sent = SendEnd(static_cast<std::int32_t>(qolt::OperationType::FinishEdit), &content,
                              {{QStringLiteral("file"), saved}, {QStringLiteral("familyName"), family}});
    if (!sent) {
        SetFinishing(false);
        EditorLog::Event(QStringLiteral("inplace-finished"), {{QStringLiteral("family"), family},
                                                              {QStringLiteral("path"), saved},
                                                              {QStringLiteral("ok"), false},
                                                              {QStringLiteral("outcome"), QStringLiteral("not-sent")}});
        m_editor.ShowBox(QStringLiteral("完成编辑"), QStringLiteral("不能把族交给项目。"));
        return;
    }
    // Handed over, not yet taken: the project answers once it has loaded the family, or says
    // why it did not.
    m_awaitingAnswer = true;
    m_finishedFamily = family;
    m_finishedPath = saved;
    m_finishAnswerTimer.start(kFinishAnswerMs);
}

void InplaceEditConversation::OnFinishAnswer(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* answer = ContentOrWarn<qolt::InplaceEditSharedFinishAnswer>(
        message, QStringLiteral("FinishEditAnswer without its content dropped"));
    if (!answer)
        return;
    if (!m_awaitingAnswer) {
        EditorLog::Warn(QStringLiteral("an answer to a finish that is not awaited dropped (%1)")
                            .arg(OutcomeName(int(answer->GetOutcome()))));
        return;
    }
    FinishAnswered(int(answer->GetOutcome()), Q(answer->GetProjectName()));
}

void InplaceEditConversation::FinishAnswered(int outcome, const QString& projectName)
{
    m_finishAnswerTimer.stop();
    m_awaitingAnswer = false;
    SetFinishing(false);
    const bool loaded = outcome == int(qolt::InplaceEditSharedFinishAnswer::Outcome::Loaded);
    EditorLog::Event(QStringLiteral("inplace-finished"), {{QStringLiteral("family"), m_finishedFamily},
                                                          {QStringLiteral("path"), m_finishedPath},
                                                          {QStringLiteral("ok"), loaded},
                                                          {QStringLiteral("outcome"), OutcomeName(outcome)},
                                                          {QStringLiteral("project"), projectName}});
    EditorMainWindow* window = m_editor.Window();
    if (loaded) {
        if (window)
            window->ShowNotice(projectName.isEmpty() ? EditorText("已载入到项目")
                                                     : EditorText("已载入到 %1").arg(projectName));
    } else {
        const QString text = NotLoadedText(outcome).arg(QDir::toNativeSeparators(m_finishedPath));
        if (window)
            window->ShowNotice(text);
        m_editor.ShowBox(QStringLiteral("完成编辑"), text);
    }
    End();
}

void InplaceEditConversation::OnGivenUp()
{
    if (!m_running) {
        EditorLog::Info(QStringLiteral("the project no longer watches an edit that has ended"));
        return;
    }
    TellNotWatched(QStringLiteral("given-up"),
                   EditorText("项目认为族编辑器没有响应，已不再等待这次在位编辑。完成编辑时，族仍会交给项目载入。"));
    m_editor.RunRuleAfter(kInplaceEditFunction, qolt::OperationType::EditGivenUp);
}

void InplaceEditConversation::CheckProjectWatches()
{
    const qint64 now = QDeadlineTimer::current().deadline();
    const qint64 sinceLastCheck = now - m_lastCheckMs;
    m_lastCheckMs = now;
    if (!m_running || m_finishing || m_toldNotWatched)
        return;
    const qolt::ProcessServer* pServer = qolt::ProcessServer::GetInstance();
    const qint64 lastHeartbeat = pServer ? pServer->GetLastHeartbeatAnsweredMs() : 0;
    // Only a project that has checked on this edit can stop doing so; and after this editor was
    // stopped itself, the project's next check may still be on its way.
    if (lastHeartbeat < m_startedMs || sinceLastCheck > 2 * kWatchCheckMs)
        return;
    if (now - lastHeartbeat < kProjectSilentMs)
        return;
    EditorLog::Warn(QStringLiteral("the project has not checked on the editor for %1 ms").arg(now - lastHeartbeat));
    TellNotWatched(QStringLiteral("project-silent"),
                   EditorText("项目已有一段时间没有检查族编辑器，它可能已关闭或没有响应。完成编辑时会告诉你族是否已载入。"));
}

void InplaceEditConversation::TellNotWatched(const QString& event, const QString& text)
{
    if (m_toldNotWatched)
        return;
    m_toldNotWatched = true;
    EditorLog::Event(event, {{QStringLiteral("family"), m_session->Name()}});
    if (EditorMainWindow* window = m_editor.Window())
        window->ShowNotice(text);
    m_editor.ShowBox(QStringLiteral("在位编辑"), text);
}

void InplaceEditConversation::SetFinishing(bool finishing)
{
    m_finishing = finishing;
    if (EditorMainWindow* window = m_editor.Window())
        window->setEnabled(!finishing);
}

bool InplaceEditConversation::Cancel(QString* errorText)
{
    if (!m_running) {
        *errorText = QStringLiteral("no in-place edit runs");
        return false;
    }
    if (m_finishing) {
        *errorText = QStringLiteral("the family is being saved for the finish");
        return false;
    }
    Journal(QStringLiteral("cancel"), {QStringLiteral("family"), m_session->Name()});
    m_editor.Fault(QStringLiteral("before-CancelEdit"));
    const QString family = m_session->Name();
    const bool ok = SendEnd(static_cast<std::int32_t>(qolt::OperationType::CancelEdit), nullptr, {});
    EditorLog::Event(QStringLiteral("inplace-cancelled"), {{QStringLiteral("family"), family}, {QStringLiteral("ok"), ok}});
    // Given up either way: a project that missed the message sees the editor end.
    End();
    return true;
}

bool InplaceEditConversation::SendEnd(std::int32_t operation, const qolt::NdbObject* content, QJsonObject fields)
{
    return m_projectPort != 0 && m_editor.Send(m_projectPort, kInplaceEditFunction, operation, content, std::move(fields));
}

bool InplaceEditConversation::StartedForInplace() const
{
    return m_editor.Options().readyReceiverFunctionType == kInplaceEditFunction;
}

void InplaceEditConversation::End(bool keepFamily)
{
    if (!m_running)
        return;
    m_running = false;
    m_watchTimer.stop();
    ++m_generation;
    m_requests.clear();
    m_requestOut = false;
    m_answerTimer.stop();
    m_initialOpen = 0;
    m_contexts.clear();
    m_start.reset();
    m_content = nullptr;
    m_familyKey.clear();
    if (!keepFamily)
        m_session->Close();
    if (EditorMainWindow* window = m_editor.Window())
        window->SetInplaceMode(false);
    if (keepFamily)
        return;
    if (StartedForInplace()) {
        // Started for this edit: the window goes, the editor follows once the project has read
        // the last message.
        if (m_editor.Window())
            m_editor.Window()->hide();
        m_editor.ReportWindowState();
        m_lingerTimer.start(kLingerMs);
    }
}

} // namespace cv
