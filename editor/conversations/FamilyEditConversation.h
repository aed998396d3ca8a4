// The family edit conversation (function type 3) on the family editor's side.
#pragma once
#include "FamilySession.h"

#include "qolt/NdbObject.h"
#include "qolt/RpcTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace qolt {
class LoadFamilyToProjectSharedContent;
}

namespace cv {

class EditorApplication;

// The family edit (function type 3): the project hands over a family file or asks for a new
// family, sends the signed-in user's data, and takes the family back with EndEdit, answering
// with what became of it (EndEditAnswer); a family opened without a project asks which projects
// are open first.
class FamilyEditConversation : public QObject {
    Q_OBJECT
public:
    using DoneCallback = std::function<void(bool ok)>;
    using ProjectsCallback = std::function<void(const qolt::LoadFamilyToProjectSharedContent* answer, std::uint16_t askedPort)>;

    explicit FamilyEditConversation(EditorApplication& editor);

    // False when the operation is not one of this conversation.
    bool OnMessage(qolt::OperationType operation, const QString& name, qolt::OwnerPtr<qolt::NdbObject> message);

    // A new family named after the first free "族1", "族2", ... of the work folder.
    void CreateNewFamily(const QString& mainServiceGuid, const QString& mainDocumentPath);
    bool SaveFamily(QString* savedPath, QString* errorText);
    // Saves the family and sends it to its project (asking which one when it came without).
    void LoadIntoProject(DoneCallback done);
    // Asks the project for its open projects; the callback gets null when none answered.
    void RequestProjects(ProjectsCallback callback);
    // Closes the family without saving; nothing is sent.
    void Cancel();

    // Which of the offered projects a choice names: a project file name or main document path
    // as listed, else a position counted from 1. -1 for "cancel" and for a choice that names
    // none of them.
    static int ResolveProjectChoice(const QString& choice, const QStringList& names, const QStringList& paths);

    // Where new families are saved: <runtime folder>/editor-families; empty without one.
    static QString WorkFolder();

private:
    void OnStartEdit(qolt::OperationType operation, const QString& name, qolt::OwnerPtr<qolt::NdbObject> message);
    void OnNewFamily(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnProjectDocument(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnUserData(qolt::OwnerPtr<qolt::NdbObject> message);
    // The project's answer to EndEdit: what became of the family.
    void OnEndEditAnswer(qolt::OwnerPtr<qolt::NdbObject> message);

    int ChooseProject(const QStringList& names, const QStringList& paths);
    bool SendEndEdit(const QString& savedPath, const QString& mainDocumentPath, const QString& mainServiceGuid,
                     std::uint16_t port);
    // The port of the project whose server has that GUID, else the ready receiver's; 0 if none.
    std::uint16_t ProjectPort(const QString& mainServiceGuid) const;

    EditorApplication& m_editor;
    FamilySession* m_session;

    struct UserData {
        QString globalId, userId, deviceId, cloudTextureLibToken, cloudTextureLibId, cloudTextureLibProductCode;
    } m_userData;

    ProjectsCallback m_pendingProjects;
    std::uint16_t m_pendingProjectsPort = 0;
    QTimer m_projectAnswerTimer;
    bool m_loading = false;
    // During a load into the project, the window and the tools catch up with the save once
    // EndEdit is sent (or before a box says why it was not).
    std::optional<FamilySession::HeldChanges> m_changesUntilSent;
};

} // namespace cv
