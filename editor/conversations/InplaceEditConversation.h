// The in-place edit conversation (function type 2) on the family editor's side.
#pragma once
#include "FamilySession.h"
#include "InplaceContextView.h"

#include "qolt/NdbObject.h"
#include "qolt/RpcTypes.h"
#include "qolt/Vector3d.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qolt {
class InplaceEditSharedContent;
class InplaceEditSharedModelViewInfo;
class InplaceEditSharedViewContent;
} // namespace qolt

namespace cv {

class EditorApplication;
class FamilySession;
struct InplaceContext;

// The in-place edit (function type 2): the project hands over the family with its insertion
// point and the project's views; the editor asks for the data of the views it shows, draws the
// family inside them, passes journal lines both ways, and ends with FinishEdit (the saved
// family) or CancelEdit.
class InplaceEditConversation : public QObject {
    Q_OBJECT
public:
    using DoneCallback = std::function<void(bool ok)>;
    using JournalLine = std::map<std::wstring, std::wstring>;

    explicit InplaceEditConversation(EditorApplication& editor);
    ~InplaceEditConversation() override;

    // False when the operation is not one of this conversation.
    bool OnMessage(qolt::OperationType operation, const QString& name, qolt::OwnerPtr<qolt::NdbObject> message);

    bool Running() const { return m_running; }
    const QString& ProjectViewName() const { return m_currentViewName; }

    // Saves the family and hands it back with FinishEdit. False with *errorText when no edit
    // runs, the family cannot be saved or the project cannot be reached (the edit goes on). The
    // edit ends once the project has answered what became of the family (or has not answered
    // in time); only a family the project took counts as finished.
    bool Finish(QString* errorText);
    // Gives the edit up with CancelEdit; the edit ends even when the message cannot be written.
    bool Cancel(QString* errorText);
    // Asks the project for the data of one of its views; done(true) once it is drawn, false
    // when the project had none for it or did not answer in time.
    bool RequestView(const QString& viewName, DoneCallback done, QString* errorText);
    bool ShowView(const QString& viewName, QString* errorText);
    // Sends one journal line to the project (with "app" and "seq" added).
    bool SendJournal(JournalLine line);
    // The view's context once drawn, else null.
    const InplaceContext* Context(const QString& viewName) const;

private:
    // The steps of a start.
    void FailStart(const QString& path, const QString& error);
    void LogStarted(const qolt::InplaceEditSharedContent& content, const QString& path);
    void RequestInitialViews(const qolt::InplaceEditSharedContent& content);
    struct ViewRequest {
        QString viewName;
        bool initial = false;
        DoneCallback done;
    };

    void OnStartEdit(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnViewData(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnProjectWindowActivated();
    // The project ended the edit itself (its project closed, or it quits).
    void OnCancelledByProject();
    void OnJournal(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnFinishAnswer(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnGivenUp();
    // Every second while the edit runs: a project that stopped checking on this editor without
    // a word (it ended or hangs) is told to the user once.
    void CheckProjectWatches();
    // Tells the user once per edit that the project no longer watches it.
    void TellNotWatched(const QString& event, const QString& text);
    // outcome: the project's answer (qolt::InplaceEditSharedFinishAnswer::Outcome), or -1 when
    // none came in time.
    void FinishAnswered(int outcome, const QString& projectName);
    void SetFinishing(bool finishing);

    bool OpenFamily(const qolt::InplaceEditSharedContent& content, QString* errorText);
    const qolt::InplaceEditSharedModelViewInfo* FindView(const QString& viewName) const;
    void AskNext();
    void Answered(QString viewName, std::shared_ptr<qolt::InplaceEditSharedViewContent> content);
    // picture: the context drawn ahead for the view, or null.
    void Drawn(const QString& viewName, std::shared_ptr<InplaceContext> context,
               std::shared_ptr<const InplaceContextView::Picture> picture);
    void CheckContextReady();
    void RefreshFamily();
    void OnEdited(const QString& action, const QStringList& fields);
    void Journal(const QString& action, const QStringList& fields);
    bool BeginSaveFamily(FamilySession::PendingSave& pending, QString* errorText);
    // The finish's save has been written (or has failed): the finish goes on.
    void Saved(int generation, const FamilySession::PendingSave& pending, bool ok, const QString& error);
    bool SendEnd(std::int32_t operation, const qolt::NdbObject* content, QJsonObject fields);
    // keepFamily: the family stays open in the editor, as a family of its own, with what is
    // unsaved in it; else it is closed. Either way an editor started for the edit follows it.
    void End(bool keepFamily = false);
    // Started with the in-place conversation as its ready receiver: the editor exists for the edit.
    bool StartedForInplace() const;

    EditorApplication& m_editor;
    FamilySession* m_session;

    bool m_running = false;
    // The start content, kept while the edit runs (its views are asked for by name).
    qolt::OwnerPtr<qolt::NdbObject> m_start;
    const qolt::InplaceEditSharedContent* m_content = nullptr;
    QString m_familyKey;
    QString m_currentViewName;
    std::uint16_t m_projectPort = 0;
    int m_journalSeq = 0;

    std::deque<ViewRequest> m_requests;
    bool m_requestOut = false;
    ViewRequest m_current;
    QTimer m_answerTimer;
    int m_initialOpen = 0;
    bool m_contextReadyReported = false;
    // Contexts being built off the GUI thread, by view.
    std::map<QString, int> m_building;
    std::map<QString, std::shared_ptr<const InplaceContext>> m_contexts;

    QTimer m_lingerTimer;
    // A finish's family is being written, or the project's answer to the finish is awaited; the
    // edit can neither finish again nor cancel.
    bool m_finishing = false;
    bool m_awaitingAnswer = false;
    QTimer m_finishAnswerTimer;
    QString m_finishedFamily;
    QString m_finishedPath;
    QTimer m_watchTimer;
    // The steady clock's milliseconds at the edit's start and at the last check.
    qint64 m_startedMs = 0;
    qint64 m_lastCheckMs = 0;
    bool m_toldNotWatched = false;
    // Every edit has its own generation: a context built for an earlier edit is dropped.
    int m_generation = 0;
};

} // namespace cv
