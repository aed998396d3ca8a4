// Saving the family being edited: into its own file or a new one in the work folder, and under
// another name.
#include "FamilySession.h"

#include "EditorText.h"
#include "FamilySessionSupport.h"

#include "qolt/RuntimeFolder.h"

#include <QDir>
#include <QFileInfo>

namespace cv {

using namespace session_detail;

bool FamilySession::Save(const QString& workFolder, QString* savedPath, QString* errorText)
{
    // As BeginSave, WritePending and EndSave, without the copy: the family is written from here.
    PendingSave pending;
    if (!BeginSave(workFolder, pending, errorText, /*copy*/ false))
        return false;
    if (pending.newFile ? !WriteFamily(pending.path, true, m_data, errorText) : !WriteOwnFile(pending.path, errorText))
        return false;
    EndSave(pending);
    if (savedPath)
        *savedPath = pending.path;
    return true;
}

bool FamilySession::BeginSave(const QString& workFolder, PendingSave& pending, QString* errorText) const
{
    return BeginSave(workFolder, pending, errorText, /*copy*/ true);
}

bool FamilySession::BeginSave(const QString& workFolder, PendingSave& pending, QString* errorText, bool copy) const
{
    if (!m_hasFamily)
        return Fail(errorText, EditorText("没有打开的族"));
    QString path = m_filePath;
    if (path.isEmpty()) {
        // The work folder lies in the runtime folder, which corvid reads too: what is made of it
        // is private.
        if (workFolder.isEmpty() || !qolt::RuntimeFolder::MakePrivatePath(workFolder, nullptr))
            return Fail(errorText, EditorText("不能创建族的工作目录：%1").arg(workFolder));
        path = QDir(workFolder).absoluteFilePath(m_name + kExtension);
        pending.newFile = true;
    }
    pending.path = path;
    if (copy)
        pending.data = m_data;
    pending.revision = m_revision;
    return true;
}

bool FamilySession::WritePending(PendingSave& pending, QString* errorText)
{
    return WriteFamily(pending.path, pending.newFile, pending.data, errorText);
}

bool FamilySession::WriteOwnFile(const QString& path, QString* errorText)
{
    // An unchanged family goes out as the bytes it was read as (or last saved as).
    const bool unchanged = m_fileBytesRevision == m_revision && m_fileBytesPath == path;
    QByteArray bytes = unchanged ? m_fileBytes : qolt::FamilyFile::ToBytes(m_data);
    std::wstring error;
    if (!qolt::FamilyFile::WriteBytes(path.toStdWString(), bytes, &error))
        return Fail(errorText, error.empty() ? EditorText("不能写入族文件：%1").arg(path) : Q(error));
    m_fileBytesPath = path;
    RememberFileBytes(std::move(bytes));
    return true;
}

void FamilySession::RememberFileBytes(QByteArray bytes)
{
    // Kept for a family of a usual size only; a larger one is encoded again when saved.
    constexpr int kMostKept = 16 << 20;
    if (bytes.size() > kMostKept) {
        ForgetFileBytes();
        return;
    }
    m_fileBytes = std::move(bytes);
    m_fileBytesRevision = m_revision;
}

void FamilySession::ForgetFileBytes()
{
    m_fileBytes.clear();
    m_fileBytesPath.clear();
    m_fileBytesRevision = 0;
}

bool FamilySession::WriteFamily(QString& path, bool newFile, const qolt::FamilyFileData& data, QString* errorText)
{
    std::wstring error;
    if (!newFile) {
        if (!qolt::FamilyFile::Write(path.toStdWString(), data, &error))
            return Fail(errorText, error.empty() ? EditorText("不能写入族文件：%1").arg(path) : Q(error));
        return true;
    }
    // The file keeps the family's name (the family is named after its file): a name taken in
    // the folder, at whatever moment, sends it one folder down, never over the file there.
    const QFileInfo first(path);
    const QString folder = first.absolutePath();
    const QString fileName = first.fileName();
    QString candidate = path;
    for (int n = 2; n < 10000; ++n) {
        bool exists = false;
        if (qolt::FamilyFile::WriteNew(candidate.toStdWString(), data, &error, &exists)) {
            path = candidate;
            return true;
        }
        if (!exists)
            return Fail(errorText, error.empty() ? EditorText("不能写入族文件：%1").arg(candidate) : Q(error));
        const QString below = QDir(folder).filePath(QStringLiteral("%1-%2").arg(first.completeBaseName()).arg(n));
        if (!qolt::RuntimeFolder::MakePrivatePath(below, nullptr))
            return Fail(errorText, EditorText("不能创建族的工作目录：%1").arg(below));
        candidate = QDir(below).filePath(fileName);
    }
    return Fail(errorText, EditorText("不能写入族文件：%1").arg(path));
}

void FamilySession::EndSave(const PendingSave& pending)
{
    m_filePath = pending.path;
    if (m_revision == pending.revision) {
        m_modified = false;
        m_savedRevision = m_revision;
    }
    emit Saved();
    NotifyChanged();
}

bool FamilySession::SaveAs(const QString& path, QString* errorText)
{
    if (!m_hasFamily)
        return Fail(errorText, EditorText("没有打开的族"));
    QString target = QFileInfo(path).absoluteFilePath();
    if (!target.endsWith(kExtension, Qt::CaseInsensitive))
        target += kExtension;
    const QString name = QFileInfo(target).completeBaseName();
    if (!IsValidFamilyName(name, errorText))
        return false;
    std::wstring error;
    if (!qolt::FamilyFile::Write(target.toStdWString(), m_data, &error))
        return Fail(errorText, error.empty() ? EditorText("不能写入族文件：%1").arg(target) : Q(error));
    m_filePath = target;
    m_name = name;
    m_modified = false;
    // Undo must not lead the family back to the file it came from.
    ForgetHistory();
    m_savedRevision = m_revision;
    emit Saved();
    NotifyChanged();
    return true;
}

} // namespace cv
