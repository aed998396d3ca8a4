// The family being edited: its file, types, parameters and shape, without widgets.
#pragma once
#include "qolt/FamilyFileData.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/Vector3d.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <vector>

namespace cv {

// The parameter's readable name: its definition's name, else the definition GUID as text.
QString ParameterName(const qolt::FamilyParameterData& parameter);
// The value as the editor shows it; numbers in the C locale.
QString ParameterValueText(const qolt::FamilyParameterData& parameter);
// Parses text as a value of the parameter's storage type into it. False, with *errorText and no
// change, for a read-only parameter, an element-id parameter (ids belong to a project) or text
// that is not a value of that type.
bool SetParameterValueFromText(qolt::FamilyParameterData& parameter, const QString& text, QString* errorText);

// A family name becomes a file name: it must not be empty, hold a path separator or a control
// character, or be "." or "..". False with *errorText otherwise.
bool IsValidFamilyName(const QString& name, QString* errorText);
// The first of "族1", "族2", ... that has no family file in the folder and is not in taken.
QString NextFreeFamilyName(const QString& folder, const QSet<QString>& taken);

// The family the editor works on, where it came from and the project it belongs to. The family's
// name is its file's name without extension; a new family has no file until it is saved into
// the editor's work folder.
class FamilySession : public QObject {
    Q_OBJECT
public:
    explicit FamilySession(QObject* parent = nullptr);

    bool HasFamily() const { return m_hasFamily; }
    const qolt::FamilyFileData& Data() const { return m_data; }
    const QString& Name() const { return m_name; }
    // Empty for a new family that was never saved.
    const QString& FilePath() const { return m_filePath; }
    bool IsModified() const { return m_modified; }
    // Changes with every edit (and every family opened or created).
    quint64 Revision() const { return m_revision; }

    // The project that handed the family over: its server's GUID text and its main document
    // path (empty when it did not say, as the open command does).
    const QString& MainServiceGuid() const { return m_mainServiceGuid; }
    const QString& MainDocumentPath() const { return m_mainDocumentPath; }
    void SetProject(const QString& mainServiceGuid, const QString& mainDocumentPath);

    // Reads the family file; on failure *errorText is set and the current family stays.
    bool Open(const QString& path, QString* errorText);
    // A new family of the category (the point-family kind when none is given): one box and one
    // type "类型1" with 宽度, 深度, 高度, which drive the box.
    // An in-place family is marked as such, edited in place as its category.
    void CreateNew(const QString& name, const qolt::UniIdentity& category = qolt::UniIdentity(), bool inplace = false);
    void Close();
    // The family of a recovery copy, with its unsaved changes: it counts as changed since it
    // was last saved, and has no history to undo.
    void Recover(const qolt::FamilyFileData& data, const QString& name, const QString& filePath, int currentType);

    // The family's shape as the current type draws it: its driven dimensions measure that type's
    // values (the family's own shape when none are driven). Null without a shape.
    const qolt::IGraphicsElementShape* Shape() const;

    int CurrentType() const { return m_currentType; }
    bool SelectType(const QString& typeName, QString* errorText);
    // Sets the parameter of that name on the current type.
    bool SetParameter(const QString& parameterName, const QString& valueText, QString* errorText);
    // The edited type becomes current. A parameter that drives a dimension must be greater than
    // zero.
    bool SetParameterAt(int typeIndex, int parameterIndex, const QString& valueText, QString* errorText);
    // Adds a type with the current type's parameters under a new, unused name; it becomes current.
    bool AddType(const QString& typeName, QString* errorText);
    bool Rename(const QString& name, QString* errorText);
    // Adds a box to the family's shape: the middle of its base at `base` (family coordinates,
    // the insertion point is the origin), sides along the axes. Sizes must be positive.
    bool AddBox(const qolt::Vector3d& base, double width, double depth, double height, QString* errorText);
    // Adds the box between two opposite corners (family coordinates, in any order), sides along
    // the axes; its vertices take the corners' coordinates bit for bit. Every size must be
    // positive. With `drive`, the family's 宽度, 深度 and 高度 drive this box from now on (in
    // place of the box they drove) and the current type takes its sizes.
    bool AddBoxBetween(const qolt::Vector3d& corner, const qolt::Vector3d& opposite, bool drive, QString* errorText);
    // The top-level parts of the family's shape (a box each, as the window and the script add them).
    int ShapeNodeCount() const;
    // Moves part `node` of the shape by the offset.
    bool MoveNode(int node, const qolt::Vector3d& offset, QString* errorText);
    // Removes part `node` of the shape; dimensions that drove it go, later parts keep theirs.
    bool DeleteNode(int node, QString* errorText);

    // Writes the family atomically: into its own file, or, for a new family, as
    // <workFolder>/<name>.cvfam (the folder is created). A new family never writes over a file
    // that is there (another family's, perhaps made meanwhile by another editor): it then goes
    // into <workFolder>/<name>-2/, -3/, ... instead. On success *savedPath is the file.
    bool Save(const QString& workFolder, QString* savedPath, QString* errorText);
    // The same save in three steps, for a save whose writing must not hold the GUI thread:
    // BeginSave picks the file and copies the family as it is now; WritePending writes that copy
    // (on any thread); EndSave makes the file the family's own, and the family counts as saved
    // unless it was changed after BeginSave.
    struct PendingSave {
        QString path;
        qolt::FamilyFileData data;
        quint64 revision = 0;
        // A new family's first file: written only where no file is; path says where it went.
        bool newFile = false;
    };
    bool BeginSave(const QString& workFolder, PendingSave& pending, QString* errorText) const;
    static bool WritePending(PendingSave& pending, QString* errorText);
    void EndSave(const PendingSave& pending);

    // While one lives, Changed waits: it comes once when the last one ends, if the family
    // changed meanwhile (what the session holds is up to date at once). For work that must go
    // out before the window and the tools catch up, such as handing a saved file over.
    class HeldChanges {
    public:
        explicit HeldChanges(FamilySession& session);
        ~HeldChanges();
        HeldChanges(const HeldChanges&) = delete;
        HeldChanges& operator=(const HeldChanges&) = delete;

    private:
        FamilySession& m_session;
    };
    // Writes the family to another file, which becomes its file; the family takes the file's
    // name (without extension), which must be a valid family name.
    bool SaveAs(const QString& path, QString* errorText);

    // Undo and redo of the edits (parameter values, types, renames) since the family was
    // opened or created. Undoing back to what was saved clears the modified mark.
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    bool Undo();
    bool Redo();

signals:
    void Changed();
    // The family was written to its file (EndSave, SaveAs); comes at once, even while Changed is
    // held.
    void Saved();
    // A change the user made, for the journal: what it was, and key, value, key, value, ...
    void Edited(const QString& action, const QStringList& fields);

private:
    struct Snapshot {
        qolt::FamilyFileData data;
        QString name;
        QString filePath;
        int currentType = 0;
        quint64 revision = 0;
    };
    // Before an edit: keeps the state to go back to and forgets what could be redone.
    void Remember();
    Snapshot Current() const;
    void Restore(Snapshot snapshot);
    // Undo and redo: restores the last snapshot of `from` and keeps the present one in `to`.
    bool stepHistory(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    void ForgetHistory();
    void Touch();
    // BeginSave; without `copy` pending.data stays empty (Save writes the family itself).
    bool BeginSave(const QString& workFolder, PendingSave& pending, QString* errorText, bool copy) const;
    // Emits Changed, or leaves it to the last HeldChanges.
    void NotifyChanged();
    // Writes data to path: over the file there, or for a new file only where none is (path then
    // says where it went).
    static bool WriteFamily(QString& path, bool newFile, const qolt::FamilyFileData& data, QString* errorText);
    // The bytes of the file as it was read or last saved, when they are those of the family now.
    void RememberFileBytes(QByteArray bytes);
    void ForgetFileBytes();
    // Writes the family over its own file.
    bool WriteOwnFile(const QString& path, QString* errorText);

    bool m_hasFamily = false;
    qolt::FamilyFileData m_data;
    QString m_name;
    QString m_filePath;
    bool m_modified = false;
    int m_currentType = 0;
    std::vector<Snapshot> m_undo;
    std::vector<Snapshot> m_redo;
    // Every edit gets a new revision; the saved one is what the file holds (none: never saved).
    quint64 m_revision = 0;
    quint64 m_nextRevision = 1;
    quint64 m_savedRevision = 0;
    // Shape() of the revision and type it was made for.
    mutable qolt::OwnerPtr<qolt::IGraphicsElementShape> m_shape;
    mutable quint64 m_shapeRevision = 0;
    mutable int m_shapeType = -1;
    QString m_mainServiceGuid;
    QString m_mainDocumentPath;
    int m_changesHeld = 0;
    bool m_changedWhileHeld = false;
    // The bytes of m_filePath as read or last saved, and the revision they hold (0: none): an
    // unchanged family is saved as those bytes, not encoded again.
    QByteArray m_fileBytes;
    QString m_fileBytesPath;
    quint64 m_fileBytesRevision = 0;
};

} // namespace cv
