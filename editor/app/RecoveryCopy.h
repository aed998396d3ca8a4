// The recovery copy of unsaved work, and taking it back after the editor ended without saving.
#pragma once
// The recovery copy of a family's unsaved work: while the family has unsaved changes, the editor
// keeps a copy of it in a private folder of its own below the runtime folder; after the editor
// was killed or crashed, the next editor finds the copy its ended owner left and offers it back.

#include "qolt/FamilyFileData.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

namespace cv {

class EditorController;
class FamilySession;

// What a recovery copy holds: the family as it was, and where it belongs.
struct RecoveredFamily {
    qolt::FamilyFileData data;
    QString name;
    // The family's own file; empty for a family that was never saved.
    QString filePath;
    QString mainServiceGuid;
    QString mainDocumentPath;
    int currentType = 0;
};

// The files and folders. <runtime folder>/editor-recovery (0700) holds one folder per editor that
// has a copy, named after its process id, marked as that process's (RuntimeFolder's owner mark)
// and holding one file, family.recovery (0600), always replaced atomically.
class RecoveryCopy {
public:
    // <runtime folder>/editor-recovery; empty with *errorText without a runtime folder.
    static QString Root(QString* errorText = nullptr);
    // This editor's folder below Root (created by Prepare).
    static QString OwnFolder();
    static QString FileIn(const QString& folder);

    static QByteArray Encode(const RecoveredFamily& family);
    // False with *errorText when the bytes are not a whole recovery copy.
    static bool Decode(const QByteArray& bytes, const QString& path, RecoveredFamily& family, QString* errorText);

    // Creates this editor's folder (and Root), private, and marks it as this process's.
    static bool Prepare(QString* errorText);
    // Replaces this editor's copy by bytes; any thread, after Prepare. The folder is not created
    // here: a copy removed meanwhile stays removed.
    static bool WriteOwn(const QByteArray& bytes, QString* errorText);
    static void RemoveOwn();

    // The folders of copies whose editors have ended, the most recently written first.
    static QStringList Orphans();
    // Makes an orphaned copy this editor's own: its folder becomes this editor's folder (one
    // rename, so that of two editors only one gets it) and is marked as this process's. False
    // when it is gone or this editor has a copy already.
    static bool Claim(const QString& folder, QString* errorText);
    static bool Read(const QString& folder, RecoveredFamily& family, QString* errorText);
};

// Keeps the recovery copy of the editor's family while it has unsaved changes (a write every few
// seconds when it changed, off the GUI thread), removes it once the family is saved, closed or
// the editor ends cleanly, and offers the copy an ended editor left. GUI thread.
class FamilyRecovery : public QObject {
    Q_OBJECT
public:
    explicit FamilyRecovery(EditorController& editor);
    ~FamilyRecovery() override;

    // Every few seconds while the editor runs.
    static constexpr int kIntervalMs = 2000;

    void Start();
    // After the editor is ready: the newest copy an ended editor left, if any, offered back.
    void OfferOrphan();
    // A clean end: the copy goes.
    void Stop();

private:
    void Tick();
    void OnSessionChanged();
    void Written(quint64 generation, quint64 revision, bool ok, const QString& error);
    void Forget();
    bool Restore(const RecoveredFamily& family);

    EditorController& m_editor;
    FamilySession* m_session;
    QTimer m_timer;
    bool m_stopped = false;
    bool m_writing = false;
    // The revision the copy on disk holds (0: none); every removal starts a new generation, so
    // that a write that was under way then does not count.
    quint64 m_writtenRevision = 0;
    quint64 m_generation = 0;
};

} // namespace cv
