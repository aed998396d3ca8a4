// The family editor's loads into the project: handing the family over, and telling what the
// project made of it.
#include "EditorController.h"

#include "EditorActions.h"
#include "EditorHandOverContent.h"
#include "EditorLog.h"
#include "EditorMainWindow.h"
#include "EditorMessages.h"
#include "EditorStartLock.h"
#include "EditorText.h"
#include "FamilyEditConversation.h"
#include "FamilySession.h"
#include "InplaceEditConversation.h"
#include "RecoveryCopy.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/EditFamilySharedLoadAnswer.h"
#include "qolt/LoadFamilyToProjectSharedContent.h"
#include "qolt/ChannelTrace.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"

#include <QApplication>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace cv {

void EditorController::LoadIntoProject(std::function<void(bool)> done)
{
    m_lastLoadTarget.clear();
    QPointer<EditorController> self(this);
    m_familyEdit->LoadIntoProject([self, done](bool ok) {
        if (self && ok && !self->m_lastLoadTarget.isEmpty())
            self->TellLoaded(self->m_lastLoadTarget);
        done(ok);
    });
}

void EditorController::RememberProjectNames(const qolt::LoadFamilyToProjectSharedContent& list)
{
    for (const auto& kv : list.GetMainDocumentPathToNameMap())
        m_projectNames.insert(Q(kv.first), Q(kv.second));
    // Whichever question this answers (asked for a load, by the open command or by a script),
    // the window learns the name it waits for.
    if (m_nameAwaitedFor.isEmpty())
        return;
    const QString project = m_projectNames.value(m_nameAwaitedFor);
    if (project.isEmpty())
        return;
    m_nameAwaitedFor.clear();
    // The project's answer to the load, when it came first, has said more already.
    if (m_window && !m_loadAnswered)
        m_window->ShowNotice(EditorText(QStringLiteral("已交给 %1，等待项目载入")).arg(project));
}

void EditorController::TellLoaded(const QString& mainDocumentPath)
{
    // Sent is not loaded: the project answers with what became of the family (TellLoadAnswer).
    m_loadAnswered = false;
    m_loadAnswerPending = true;
    if (!m_window)
        return;
    const QString project = m_projectNames.value(mainDocumentPath);
    if (!project.isEmpty()) {
        m_nameAwaitedFor.clear();
        m_window->ShowNotice(EditorText(QStringLiteral("已交给 %1，等待项目载入")).arg(project));
        return;
    }
    // A family handed over by the project names the project only by its working folder: the
    // project's list of open projects gives its file name. Until it answers the load is told
    // without it; the load itself does not wait for the answer. The answer is remembered when
    // it arrives (OnMessage), so a project is asked once; while its answer is on the way, a
    // further load into it waits for the same answer.
    m_window->ShowNotice(EditorText(QStringLiteral("已交给项目，等待项目载入")));
    m_nameAwaitedFor = mainDocumentPath;
    const QString guid = m_session->MainServiceGuid();
    if (!m_namesAskedOf.isEmpty() && m_namesAskedOf == guid)
        return;
    m_namesAskedOf = guid;
    QPointer<EditorController> self(this);
    m_familyEdit->RequestProjects([self, guid](const qolt::LoadFamilyToProjectSharedContent*, std::uint16_t) {
        // Answered (the names are recorded already), given up or timed out: a later load may
        // ask again if the name is still unknown.
        if (self && self->m_namesAskedOf == guid)
            self->m_namesAskedOf.clear();
    });
}

void EditorController::TellLoadAnswer(const qolt::EditFamilySharedLoadAnswer& answer)
{
    using Outcome = qolt::EditFamilySharedLoadAnswer::Outcome;
    m_loadAnswered = true;
    m_loadAnswerPending = false;
    // An end that waited for this answer goes on once this handler has returned.
    if (m_quitAfterAnswer)
        QTimer::singleShot(0, this, [this] { Quit(m_quitCode); });
    QString project = Q(answer.GetProjectName());
    if (project.isEmpty())
        project = m_projectNames.value(m_lastLoadTarget);
    if (!project.isEmpty())
        m_nameAwaitedFor.clear();
    const QString reason = Q(answer.GetReason());
    static const char* const kOutcomeNames[] = {"loaded", "not-loaded", "failed", "no-project"};
    EditorLog::Info(QStringLiteral("the project answered the load of %1: %2 %3")
                        .arg(Q(answer.GetFamilyName()), QLatin1String(kOutcomeNames[int(answer.GetOutcome())]), reason));
    EditorLog::Event(QStringLiteral("load-answered"), {{QStringLiteral("outcome"), QLatin1String(kOutcomeNames[int(answer.GetOutcome())])},
                                                        {QStringLiteral("family"), Q(answer.GetFamilyName())},
                                                        {QStringLiteral("project"), project},
                                                        {QStringLiteral("reason"), reason}});
    if (!m_window)
        return;
    const QString where = project.isEmpty() ? EditorText(QStringLiteral("项目")) : project;
    QString text;
    switch (answer.GetOutcome()) {
    case Outcome::Loaded:
        text = project.isEmpty() ? EditorText(QStringLiteral("已载入到项目")) : EditorText(QStringLiteral("已载入到 %1")).arg(project);
        break;
    case Outcome::NotLoaded:
        text = EditorText(QStringLiteral("未载入到 %1：项目中选择了不载入")).arg(where);
        break;
    case Outcome::LoadFailed:
        text = reason.isEmpty() ? EditorText(QStringLiteral("未能载入到 %1")).arg(where)
                                : EditorText(QStringLiteral("未能载入到 %1：%2")).arg(where, reason);
        break;
    case Outcome::NoProject:
        text = EditorText(QStringLiteral("未载入：项目中没有打开的项目"));
        break;
    }
    m_window->ShowNotice(text);
}

} // namespace cv
