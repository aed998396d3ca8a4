// The recovery copy of the family's unsaved work: its files, and the keeper that writes, removes
// and offers it.

#include "RecoveryCopy.h"

#include "EditorController.h"
#include "EditorLog.h"
#include "EditorMainWindow.h"
#include "EditorMessages.h"
#include "EditorText.h"
#include "FamilySession.h"

#include "core/AtomicFile.h"
#include "qolt/RuntimeFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cv {

namespace {

const char* const kFormat = "corvid-editor-recovery";
constexpr int kVersion = 1;
const char kFileName[] = "family.recovery";
// As large as a family file may be, and the line before it.
constexpr qint64 kMaxCopySize = (qint64(1) << 30) + (qint64(1) << 20);

QString Text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

} // namespace

QString RecoveryCopy::Root(QString* errorText)
{
    const QString runtime = qolt::RuntimeFolder::Path(errorText);
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/editor-recovery");
}

QString RecoveryCopy::OwnFolder()
{
    const QString root = Root();
    return root.isEmpty() ? QString() : root + QLatin1Char('/') + QString::number(::getpid());
}

QString RecoveryCopy::FileIn(const QString& folder)
{
    return folder + QLatin1Char('/') + QLatin1String(kFileName);
}

// A copy is one line of JSON (the format, its version and where the family belongs), then the
// family in the bytes of a family file, whose own checksum guards it.
QByteArray RecoveryCopy::Encode(const RecoveredFamily& family)
{
    QJsonObject head;
    head.insert(QStringLiteral("format"), QLatin1String(kFormat));
    head.insert(QStringLiteral("version"), kVersion);
    head.insert(QStringLiteral("name"), family.name);
    head.insert(QStringLiteral("filePath"), family.filePath);
    head.insert(QStringLiteral("mainServiceGuid"), family.mainServiceGuid);
    head.insert(QStringLiteral("mainDocumentPath"), family.mainDocumentPath);
    head.insert(QStringLiteral("currentType"), family.currentType);
    return QJsonDocument(head).toJson(QJsonDocument::Compact) + '\n' + qolt::FamilyFile::ToBytes(family.data);
}

bool RecoveryCopy::Decode(const QByteArray& bytes, const QString& path, RecoveredFamily& family, QString* errorText)
{
    auto fail = [&](const QString& why) {
        if (errorText)
            *errorText = QStringLiteral("%1: %2").arg(path, why);
        return false;
    };
    const int newline = bytes.indexOf('\n');
    if (newline < 0)
        return fail(QStringLiteral("not a recovery copy"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.left(newline), &parseError);
    const QJsonObject head = document.object();
    if (!document.isObject() || Text(head, "format") != QLatin1String(kFormat))
        return fail(QStringLiteral("not a recovery copy"));
    if (head.value(QLatin1String("version")).toInt() != kVersion)
        return fail(QStringLiteral("a recovery copy of another version"));
    RecoveredFamily out;
    std::wstring error;
    if (!qolt::FamilyFile::FromBytes(bytes.mid(newline + 1), path.toStdWString(), out.data, &error)) {
        if (errorText)
            *errorText = QString::fromStdWString(error);
        return false;
    }
    out.name = Text(head, "name");
    QString nameError;
    if (!IsValidFamilyName(out.name, &nameError))
        return fail(nameError);
    out.filePath = Text(head, "filePath");
    out.mainServiceGuid = Text(head, "mainServiceGuid");
    out.mainDocumentPath = Text(head, "mainDocumentPath");
    const int currentType = head.value(QLatin1String("currentType")).toInt();
    out.currentType = currentType >= 0 && currentType < int(out.data.instanceTypes.size()) ? currentType : 0;
    family = std::move(out);
    return true;
}

bool RecoveryCopy::Prepare(QString* errorText)
{
    const QString root = Root(errorText);
    if (root.isEmpty())
        return false;
    const QString own = OwnFolder();
    // Another editor removes the root once it is empty: then it is made again. The own folder is
    // made here rather than by EnsurePrivateDir, which would make a missing root open to others.
    for (int attempt = 0;; ++attempt) {
        if (!qolt::RuntimeFolder::EnsurePrivateDir(root, errorText))
            return false;
        if (::mkdir(QFile::encodeName(own).constData(), 0700) == 0 || errno == EEXIST)
            break;
        if (errno != ENOENT || attempt == 2) {
            if (errorText)
                *errorText = QStringLiteral("cannot create %1: %2").arg(own, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    if (!qolt::RuntimeFolder::EnsurePrivateDir(own, errorText))
        return false;
    return QFileInfo::exists(own + QStringLiteral("/.owner")) || qolt::RuntimeFolder::MarkOwnedByThisProcess(own, errorText);
}

bool RecoveryCopy::WriteOwn(const QByteArray& bytes, QString* errorText)
{
    const QString own = OwnFolder();
    if (own.isEmpty() || !QFileInfo(own).isDir()) {
        if (errorText)
            *errorText = QStringLiteral("no recovery folder");
        return false;
    }
    return qolt::WriteFileAtomically(FileIn(own), bytes, errorText, 0600);
}

void RecoveryCopy::RemoveOwn()
{
    const QString own = OwnFolder();
    if (own.isEmpty() || !QFileInfo(own).isDir())
        return;
    QDir(own).removeRecursively();
    // The root goes with the last copy (rmdir leaves a folder that still holds one).
    ::rmdir(QFile::encodeName(Root()).constData());
}

QStringList RecoveryCopy::Orphans()
{
    const QString root = Root();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return {};
    QFileInfoList copies;
    for (const QString& folder : qolt::RuntimeFolder::FoldersOfEndedOwners(root)) {
        const QFileInfo file(FileIn(folder));
        if (file.isFile() && !file.isSymLink())
            copies << file;
    }
    std::sort(copies.begin(), copies.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    QStringList folders;
    for (const QFileInfo& file : copies)
        folders << file.absolutePath();
    return folders;
}

bool RecoveryCopy::Claim(const QString& folder, QString* errorText)
{
    const QString root = Root(errorText);
    if (root.isEmpty() || !qolt::RuntimeFolder::EnsurePrivateDir(root, errorText))
        return false;
    const QString own = OwnFolder();
    if (QFileInfo::exists(FileIn(own))) {
        if (errorText)
            *errorText = QStringLiteral("this editor has a recovery copy already");
        return false;
    }
    // A folder of this editor without a copy (a write that failed) makes way: rename() replaces
    // only an empty folder.
    if (QFileInfo(own).isDir())
        QDir(own).removeRecursively();
    if (::rename(QFile::encodeName(folder).constData(), QFile::encodeName(own).constData()) != 0) {
        if (errorText)
            *errorText = QStringLiteral("cannot take %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return qolt::RuntimeFolder::MarkOwnedByThisProcess(own, errorText);
}

bool RecoveryCopy::Read(const QString& folder, RecoveredFamily& family, QString* errorText)
{
    const QString path = FileIn(folder);
    QFile file(path);
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > kMaxCopySize || !file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = QStringLiteral("%1: cannot be read as a recovery copy").arg(path);
        return false;
    }
    return Decode(file.readAll(), path, family, errorText);
}

FamilyRecovery::FamilyRecovery(EditorController& editor) : m_editor(editor), m_session(editor.Session())
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FamilyRecovery::Tick);
    connect(m_session, &FamilySession::Changed, this, &FamilyRecovery::OnSessionChanged);
    // A saved family has nothing left to recover, also while its window waits to catch up.
    connect(m_session, &FamilySession::Saved, this, &FamilyRecovery::OnSessionChanged);
}

FamilyRecovery::~FamilyRecovery() = default;

void FamilyRecovery::Start()
{
    m_stopped = false;
    m_timer.start();
}

void FamilyRecovery::Stop()
{
    m_stopped = true;
    m_timer.stop();
    Forget();
}

void FamilyRecovery::OnSessionChanged()
{
    // Saved, undone back to what was saved, or closed: nothing is left to recover.
    if (!m_session->HasFamily() || !m_session->IsModified())
        Forget();
}

void FamilyRecovery::Forget()
{
    ++m_generation;
    m_writtenRevision = 0;
    RecoveryCopy::RemoveOwn();
}

void FamilyRecovery::Tick()
{
    if (m_stopped || m_writing || !m_session->HasFamily() || !m_session->IsModified() ||
        m_session->Revision() == m_writtenRevision)
        return;
    QString error;
    if (!RecoveryCopy::Prepare(&error)) {
        EditorLog::Warn(QStringLiteral("no recovery copy of family %1: %2").arg(m_session->Name(), error));
        return;
    }
    // The family is copied here, as it is now; encoding and writing it are the worker's, so that
    // a large family or a slow disk never holds the GUI thread (and the project's heartbeats).
    auto family = std::make_shared<RecoveredFamily>();
    family->data = m_session->Data();
    family->name = m_session->Name();
    family->filePath = m_session->FilePath();
    family->mainServiceGuid = m_session->MainServiceGuid();
    family->mainDocumentPath = m_session->MainDocumentPath();
    family->currentType = m_session->CurrentType();
    const quint64 generation = m_generation;
    const quint64 revision = m_session->Revision();
    m_writing = true;
    QPointer<FamilyRecovery> self(this);
    QThreadPool::globalInstance()->start([self, family, generation, revision] {
        QString error;
        const bool ok = RecoveryCopy::WriteOwn(RecoveryCopy::Encode(*family), &error);
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, revision, ok, error] {
                if (self)
                    self->Written(generation, revision, ok, error);
            },
            Qt::QueuedConnection);
    });
}

void FamilyRecovery::Written(quint64 generation, quint64 revision, bool ok, const QString& error)
{
    m_writing = false;
    if (generation != m_generation) {
        // Removed while it was written: whatever the write left goes too.
        RecoveryCopy::RemoveOwn();
        return;
    }
    if (!ok) {
        EditorLog::Warn(QStringLiteral("cannot write the recovery copy of family %1: %2").arg(m_session->Name(), error));
        return;
    }
    m_writtenRevision = revision;
    EditorLog::Event(QStringLiteral("recovery-written"),
                     {{QStringLiteral("family"), m_session->Name()},
                      {QStringLiteral("path"), RecoveryCopy::FileIn(RecoveryCopy::OwnFolder())}});
}

void FamilyRecovery::OfferOrphan()
{
    const QStringList orphans = RecoveryCopy::Orphans();
    for (const QString& folder : orphans) {
        RecoveredFamily family;
        QString error;
        if (!RecoveryCopy::Read(folder, family, &error)) {
            // A copy that cannot be read is kept for a person to look at; it is not offered.
            EditorLog::Warn(QStringLiteral("recovery copy %1 not offered: %2").arg(folder, error));
            continue;
        }
        const QString question =
            EditorText(QStringLiteral("构件编辑器上次意外结束，族“%1”有未保存的修改。是否恢复这些修改？")).arg(family.name);
        EditorMainWindow::RestoreAnswer answer = EditorMainWindow::RestoreAnswer::Later;
        QString scripted;
        if (m_editor.Script().TakeRecoveryAnswer(scripted))
            answer = scripted == QLatin1String("restore")   ? EditorMainWindow::RestoreAnswer::Restore
                     : scripted == QLatin1String("discard") ? EditorMainWindow::RestoreAnswer::Discard
                                                            : EditorMainWindow::RestoreAnswer::Later;
        else if (!m_editor.Scripted() && m_editor.Window())
            answer = m_editor.Window()->AskRestore(question);
        const QString answerText = answer == EditorMainWindow::RestoreAnswer::Restore   ? QStringLiteral("restore")
                                   : answer == EditorMainWindow::RestoreAnswer::Discard ? QStringLiteral("discard")
                                                                                        : QStringLiteral("keep");
        EditorLog::Event(QStringLiteral("recovery-offered"), {{QStringLiteral("family"), family.name},
                                                              {QStringLiteral("path"), RecoveryCopy::FileIn(folder)},
                                                              {QStringLiteral("answer"), answerText}});
        switch (answer) {
        case EditorMainWindow::RestoreAnswer::Later:
            EditorLog::Info(QStringLiteral("recovery copy of family %1 kept for later").arg(family.name));
            return;
        case EditorMainWindow::RestoreAnswer::Discard:
            EditorLog::Warn(QStringLiteral("recovery copy of family %1 dropped as answered").arg(family.name));
            QDir(folder).removeRecursively();
            return;
        case EditorMainWindow::RestoreAnswer::Restore:
            if (!Restore(family) || !RecoveryCopy::Claim(folder, &error)) {
                if (!error.isEmpty())
                    EditorLog::Warn(QStringLiteral("recovery copy of family %1: %2").arg(family.name, error));
                return;
            }
            // The copy on disk is this editor's now and holds the family as restored.
            m_writtenRevision = m_session->Revision();
            EditorLog::Event(QStringLiteral("recovered"), {{QStringLiteral("family"), family.name},
                                                           {QStringLiteral("path"), family.filePath}});
            if (EditorMainWindow* window = m_editor.Window())
                window->ShowNotice(EditorText(QStringLiteral("已恢复族“%1”未保存的修改")).arg(family.name));
            m_editor.RunRule(EditorEvent::Recovered());
            return;
        }
    }
}

bool FamilyRecovery::Restore(const RecoveredFamily& family)
{
    // The family that came meanwhile (a project's StartEdit during the question) is asked about.
    if (m_session->HasFamily() && !m_editor.MayDropChanges(EditorText(QStringLiteral("恢复族“%1”")).arg(family.name)))
        return false;
    // The copy of the family it replaces goes: the restored one takes its place.
    Forget();
    m_session->Recover(family.data, family.name, family.filePath, family.currentType);
    m_session->SetProject(family.mainServiceGuid, family.mainDocumentPath);
    return true;
}

} // namespace cv
