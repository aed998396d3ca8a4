/*
 * Gives the tests their surroundings: folders named by environment variables, child processes run
 * to their end, a copied sample project opened in a window, recorders for warnings and message
 * boxes, and looks into /proc and /dev/shm. The helpers build on each other: RunCorvid wraps
 * RunProgram, and OpenSampleInWindow copies through CopySampleProject, which takes its folder from
 * TempDir. WriteFile, CopySampleProject and OpenSampleInWindow report failure through their return
 * value, so the calling test decides whether to go on. The two capture classes register a listener
 * on construction and take it away on destruction.
 */
#include "TestSupport.h"

#include "qolt/FamilyFileData.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IUiDocument.h"
#include "qolt/RuntimeFolder.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace corvid::test {

QString BinDir()
{
    return qEnvironmentVariable("CORVID_BIN_DIR");
}

QString SourceDir()
{
    return qEnvironmentVariable("CORVID_SOURCE_DIR");
}

QString RuntimeDir()
{
    return qEnvironmentVariable("CORVID_RUNTIME_DIR");
}

QString TempDir(const QString& name)
{
    // The runtime folder must come into being private (0700) before anything is put into it.
    qolt::RuntimeFolder::Path();
    QDir dir(RuntimeDir() + QStringLiteral("/files/") + name);
    // Removes the folder itself with its contents, which is why it is made again below. A second
    // call with the same name wipes what the first one left, so folders needed side by side need
    // different names.
    dir.removeRecursively();
    qolt::RuntimeFolder::MakePrivatePath(dir.absolutePath(), nullptr);
    return dir.absolutePath();
}

::testing::AssertionResult WriteFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return ::testing::AssertionFailure() << "cannot write " << path.toStdString() << ": "
                                             << file.errorString().toStdString();
    // QFile buffers, so write() can accept all bytes and a full disk shows only in flush().
    if (file.write(bytes) != bytes.size() || !file.flush())
        return ::testing::AssertionFailure() << "cannot write all of " << path.toStdString() << ": "
                                             << file.errorString().toStdString();
    // No flags at all means "not given": the file then keeps the permissions it was created with.
    if (permissions != QFileDevice::Permissions() && !file.setPermissions(permissions))
        return ::testing::AssertionFailure() << "cannot set the permissions of " << path.toStdString();
    return ::testing::AssertionSuccess();
}

QByteArray Utf8Lines(const QStringList& lines)
{
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + '\n';
    return text;
}

ProgramRun RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                      int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    // Two bounds one after the other: 30 s to start, then timeoutMs to end. A program that cannot
    // be started fails the first wait and takes the same branch as one that runs too long.
    if (!process.waitForStarted(30000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone, so that the output read below is complete.
        process.waitForFinished();
        run.err = QStringLiteral("%1 did not finish\n").arg(program);
    } else {
        run.finished = true;
        // After a crash exitCode() has no meaning, hence the fixed -2, which stays apart from the
        // -1 of a run that did not finish.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }
    // What it wrote, also when it had to be ended: the place it stopped at.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    // Appended, since err may already hold the "did not finish" line.
    run.err += QString::fromUtf8(process.readAllStandardError());
    return run;
}

int CorvidRun::IndexOf(const QString& prefix, int from) const
{
    // The index returned is one into lines, so a search for the next match passes it plus one as
    // from. A from at or past the end gives -1.
    for (int i = from; i < lines.size(); ++i) {
        if (lines[i].startsWith(prefix))
            return i;
    }
    return -1;
}

std::string CorvidRun::Dump() const
{
    return (lines.join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr ---\n") + stdErr).toStdString();
}

CorvidRun RunCorvid(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs)
{
    const ProgramRun ran = RunProgram(BinDir() + QStringLiteral("/corvid"), arguments, environment, timeoutMs);
    CorvidRun run;
    run.exitCode = ran.finished ? ran.exitCode : -1;
    // Blank lines are dropped, so indexes count only lines with text: "a\n\nb\n" gives {a, b}, b
    // at 1.
    run.lines = ran.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.stdErr = ran.err;
    return run;
}

void StartScriptedCorvid(QProcess& corvid, const QString& script, const QString& project, const QString& editorScript,
                         const QString& editorEvents)
{
    // Starts from the test's own environment and adds to it, so that PATH, the runtime folder and
    // the like still reach corvid.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVID_EDITOR_SCRIPT"), editorScript);
    env.insert(QStringLiteral("CORVID_EDITOR_EVENTS"), editorEvents);
    corvid.setProcessEnvironment(env);
    // Returns without waiting for the start; waiting for the process and ending it are the
    // caller's part.
    corvid.start(BinDir() + QStringLiteral("/corvid"), {QStringLiteral("--headless"), QStringLiteral("--script"), script, project});
}

QString CopySampleProject(const QString& name)
{
    const QString dir = TempDir(name);
    const QString source = SourceDir() + QStringLiteral("/samples");
    const QString project = dir + QStringLiteral("/sample-project.cvproj");
    // QFile::copy never overwrites, so this relies on TempDir having emptied the folder.
    if (!QFile::copy(source + QStringLiteral("/sample-project.cvproj"), project) || !QDir().mkpath(dir + QStringLiteral("/families")))
        return QString();
    for (const QString& f : QDir(source + QStringLiteral("/families")).entryList(QDir::Files)) {
        if (!QFile::copy(source + QStringLiteral("/families/") + f, dir + QStringLiteral("/families/") + f))
            return QString();
    }
    return project;
}

std::vector<qolt::IInstance*> InstancesOf(qolt::IDocument* doc, const std::wstring& family)
{
    std::vector<qolt::IInstance*> found;
    for (qolt::IElement* e : doc->GetAllElements())
        if (auto* instance = dynamic_cast<qolt::IInstance*>(e))
            if (instance->GetFamily() && instance->GetFamily()->GetName() == family)
                found.push_back(instance);
    return found;
}

::testing::AssertionResult OpenSampleInWindow(const QString& name, std::unique_ptr<qolt::MainWindow>& window,
                                              qolt::IUiDocument*& uiDoc, qolt::IDocument*& doc, QString* project)
{
    const QString path = CopySampleProject(name);
    if (path.isEmpty())
        return ::testing::AssertionFailure() << "cannot copy the sample project";
    // Set before the project is opened, so the caller has the path even when opening fails.
    if (project)
        *project = path;
    window = std::make_unique<qolt::MainWindow>();
    window->show();
    QString error;
    uiDoc = window->OpenProject(path, &error);
    if (!uiDoc)
        return ::testing::AssertionFailure() << "cannot open " << path.toStdString() << ": " << error.toStdString();
    doc = uiDoc->GetDbDocument();
    return ::testing::AssertionSuccess();
}

DebugWarningCapture::DebugWarningCapture()
{
    // The listener holds this, so the object must stay at its address until the destructor removes
    // the listener.
    m_handle = qolt::DebugMessageMgr::GetDebugMessageMgr()->AddListener(
        [this](const qolt::DebugWarning& w) { m_warnings.push_back(w); });
}

DebugWarningCapture::~DebugWarningCapture()
{
    qolt::DebugMessageMgr::GetDebugMessageMgr()->RemoveListener(m_handle);
}

std::vector<std::wstring> DebugWarningCapture::Messages() const
{
    std::vector<std::wstring> m;
    for (const auto& w : m_warnings)
        m.push_back(w.message);
    return m;
}

bool DebugWarningCapture::Contains(const std::wstring& message) const
{
    // Compares the whole message; a part of it does not match.
    for (const auto& w : m_warnings)
        if (w.message == message)
            return true;
    return false;
}

MessageBoxCapture::MessageBoxCapture()
{
    // The scripted answers belong to the dialog class, not to this object: ones left by an earlier
    // test would be taken by this test's first box.
    qolt::UiCommonDialog::ClearScriptedAnswers();
    m_handle = qolt::UiCommonDialog::AddObserver([this](const qolt::UiCommonDialog::Record& r) { m_boxes.push_back(r); });
}

MessageBoxCapture::~MessageBoxCapture()
{
    qolt::UiCommonDialog::RemoveObserver(m_handle);
    // Answers nobody asked for must not reach the next test.
    qolt::UiCommonDialog::ClearScriptedAnswers();
}

void MessageBoxCapture::Answer(qolt::UiCommonDialog::ButtonType answer)
{
    qolt::UiCommonDialog::PushScriptedAnswer(answer);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before any event is run, and once more at the deadline.
    // processEvents returns at once when nothing is pending, so the short sleep keeps the loop
    // from spinning.
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

qolt::ElementId LevelId(qolt::IDocument* doc, const std::wstring& name)
{
    for (qolt::IElement* e : doc->GetAllElements())
        if (auto* g = dynamic_cast<qolt::IGenericElement*>(e))
            if (g->GetLevel() && e->GetBasicInformation()->GetName() == name)
                return e->GetElementId();
    return qolt::ElementId::InvalidID;
}

bool IsAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself hold spaces and parentheses,
    // so the last ')' is the one that ends it. In "42 (a) b) S 1" that is index 8, and the state S
    // stands at 10.
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

bool Exists(qint64 pid)
{
    // Exists() without IsAlive() marks a process that has ended but that its parent has not yet
    // reaped.
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

QStringList SegmentsOf(qint64 pid)
{
    // The dash after the id keeps process 12 from matching the segments of process 123.
    return QDir(QStringLiteral("/dev/shm"))
        .entryList({QStringLiteral("corvid-%1-*").arg(pid)}, QDir::Files | QDir::System | QDir::Hidden);
}

namespace {

// Adds up the meshes below a node by recursion: a group holding a mesh of 12 triangles and a group
// with a mesh of 2 gives 14. Null and other node types count 0.
std::size_t Triangles(const qolt::IGraphicsNode* node)
{
    if (!node)
        return 0;
    if (node->GetType() == qolt::GraphicsNodeType::Mesh)
        return static_cast<const qolt::IGraphicsMesh*>(node)->GetTriangleCount();
    if (node->GetType() != qolt::GraphicsNodeType::Group && node->GetType() != qolt::GraphicsNodeType::ElementShape)
        return 0;
    // The type check above is what makes this cast valid; a new kind of group has to be added
    // there to be counted.
    const auto* group = static_cast<const qolt::IGraphicsGroupBase*>(node);
    std::size_t n = 0;
    for (int i = 0; i < group->GetChildCount(); ++i)
        n += Triangles(group->GetChild(i));
    return n;
}

} // namespace

std::size_t FamilyTriangles(const QString& path)
{
    qolt::FamilyFileData data;
    std::wstring error;
    // An ASSERT_ macro would need a void function, so after a failed read the count still runs; a
    // null shape gives 0.
    EXPECT_TRUE(qolt::FamilyFile::Read(path.toStdWString(), data, &error)) << QString::fromStdWString(error).toStdString();
    return Triangles(data.shape.get());
}

} // namespace corvid::test
