/*
 * Runs the editor as a child process and plays the project it talks to. Messages arrive through
 * the process server's handles and are stored in the one Project, where tests wait for them; the
 * editor's own account comes from its standard output and its event file. Script, environment and
 * size limit must be set before Start, which passes them to the child. The fixture ends leftover
 * editors and clears the shared record between tests.
 */
#include "EditorProcess.h"
#include "EventFile.h"

#include "qolt/IProcessServerEventHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace corvid::test {

namespace {

class RecordingHandle : public qolt::IProcessServerEventHandle {
public:
    // On is told the operation but not the function type, so each handle carries the one it was
    // registered for.
    explicit RecordingHandle(int functionType) : m_functionType(functionType) {}
    void On(qolt::OperationType operation, qolt::OwnerPtr<qolt::NdbObject> message) override
    {
        Project::Get().Record(m_functionType, static_cast<int>(operation), std::move(message));
    }

private:
    int m_functionType;
};

// Exposes the protected state setter, like the project's launcher does, to let go of a child.
class DetachableProcess : public QProcess {
public:
    // ~QProcess kills a child it believes to be running; with the state set to NotRunning it
    // leaves the child alone.
    void Detach() { setProcessState(QProcess::NotRunning); }
    qint64 fileSizeLimit = 0;

protected:
    // In the child between fork and exec: only async-signal-safe calls.
    void setupChildProcess() override
    {
        if (fileSizeLimit <= 0)
            return;
        ::signal(SIGXFSZ, SIG_IGN); // kept across exec
        // Soft and hard limit are equal, so an unprivileged editor cannot raise its own. With
        // SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
        const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
};

} // namespace

QString EditorProgram()
{
    return corvid::test::BinDir() + QStringLiteral("/AppComponentEditor.exe");
}

Project& Project::Get()
{
    // Built on first use and shared by all tests of the process, so the handles are registered
    // once.
    static Project project;
    return project;
}

Project::Project()
{
    qolt::ProcessServer* pServer = qolt::ProcessServer::GetInstance();
    for (int functionType : {2, 3, 4})
        pServer->RegisterProcessServerEventHandle(
            functionType, qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new RecordingHandle(functionType)));
}

void Project::Record(int functionType, int operation, qolt::OwnerPtr<qolt::NdbObject> content)
{
    // Each message has its own allocation, so pointers from Find stay valid while the vector
    // grows, until Clear. It is stored before the responder runs, which therefore already finds it
    // in the record.
    m_received.push_back(std::make_unique<Received>(Received{functionType, operation, std::move(content)}));
    if (m_responder)
        m_responder(*m_received.back());
}

const Received* Project::Find(int functionType, int operation, int n) const
{
    // n goes down only on a match: with n = 1 the first match lowers it to 0 and the second is
    // returned.
    for (const auto& r : m_received)
        if (r->functionType == functionType && r->operation == operation && n-- == 0)
            return r.get();
    return nullptr;
}

int Project::Count(int functionType, int operation) const
{
    int count = 0;
    for (const auto& r : m_received)
        count += r->functionType == functionType && r->operation == operation;
    return count;
}

const Received* Project::WaitFor(int functionType, int operation, int n, int timeoutMs)
{
    // Find takes n by value, so every poll counts from the start again. A message recorded before
    // the call satisfies the wait at once.
    corvid::test::WaitFor([&] { return Find(functionType, operation, n) != nullptr; }, timeoutMs);
    return Find(functionType, operation, n);
}

EditorProcess::EditorProcess(const QString& name)
    : m_dir(corvid::test::TempDir(QStringLiteral("editor-") + name)), m_process(new DetachableProcess)
{
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput,
                     [this] { m_output += m_process->readAllStandardOutput(); });
}

EditorProcess::~EditorProcess()
{
    // An editor that has already ended needs nothing. The second branch is for one given up by
    // Detach, where only the pid is left, and a pid can be reused.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    } else if (!m_process && m_pid > 0) {
        // Detached: end it only if that pid still is our editor.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(m_pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("AppComponentEditor.exe"))
            ::kill(static_cast<pid_t>(m_pid), SIGKILL);
    }
}

void EditorProcess::SetScript(const QString& text)
{
    ASSERT_TRUE(corvid::test::WriteFile(m_dir + QStringLiteral("/script.txt"), text.toUtf8()));
}

void EditorProcess::SetFileSizeLimit(qint64 bytes)
{
    // The cast holds because the constructor always creates a DetachableProcess. The child reads
    // the value when it is forked, so a call after Start has no effect.
    static_cast<DetachableProcess*>(m_process.get())->fileSizeLimit = bytes;
}

void EditorProcess::SetEnv(const QString& name, const QString& value)
{
    m_env << name + QLatin1Char('=') + value;
}

bool EditorProcess::Start(const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (QFile::exists(m_dir + QStringLiteral("/script.txt")))
        env.insert(QStringLiteral("CORVID_EDITOR_SCRIPT"), m_dir + QStringLiteral("/script.txt"));
    env.insert(QStringLiteral("CORVID_EDITOR_EVENTS"), EventFile());
    // Applied last and in order, so SetEnv can override the variables above, and a later value
    // replaces an earlier one. Only the first '=' separates: "A=b=c" sets A to "b=c".
    for (const QString& kv : m_env)
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    m_process->setProcessEnvironment(env);
    m_process->start(EditorProgram(), arguments);
    if (!m_process->waitForStarted(20000)) {
        ADD_FAILURE() << "the editor did not start: " << m_process->errorString().toStdString();
        return false;
    }
    // Kept apart from the process object because the destructor still needs it after Detach.
    m_pid = m_process->processId();
    return true;
}

bool EditorProcess::WaitForLine(int timeoutMs)
{
    return corvid::test::WaitFor([this] { return m_output.contains('\n'); }, timeoutMs);
}

std::uint16_t EditorProcess::ReadyPort() const
{
    // "AppComponentEditor ready port=40123" gives 40123. Call WaitForLine first, since a line
    // still arriving could be cut off within the number.
    const QString line = Output().section(QLatin1Char('\n'), 0, 0);
    const QString prefix = QStringLiteral("AppComponentEditor ready port=");
    return line.startsWith(prefix) ? static_cast<std::uint16_t>(line.mid(prefix.size()).toUInt()) : 0;
}

std::vector<QJsonObject> EditorProcess::Events() const
{
    return corvid::test::ReadEventFile(EventFile());
}

std::vector<QJsonObject> EditorProcess::Events(const QString& name) const
{
    return corvid::test::EventsNamed(Events(), name);
}

bool EditorProcess::WaitForEvent(const QString& name, const std::function<bool(const QJsonObject&)>& match,
                                 int timeoutMs)
{
    return corvid::test::WaitFor(
        [&] {
            // No position is kept between calls, so an event from before the call counts too; to
            // wait for a later one of the same name, pass a match or compare counts.
            for (const QJsonObject& e : Events(name))
                if (!match || match(e))
                    return true;
            return false;
        },
        timeoutMs);
}

int EditorProcess::WaitForExit(int timeoutMs)
{
    // After Detach there is no process object to ask, so the result is -1 at once.
    if (!m_process)
        return -1;
    if (!corvid::test::WaitFor([this] { return m_process->state() == QProcess::NotRunning; }, timeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(10000);
        return -1;
    }
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

void EditorProcess::Detach()
{
    // Must come before the reset, whose destructor call would otherwise kill the editor.
    static_cast<DetachableProcess*>(m_process.get())->Detach();
    m_process.reset();
}

std::vector<qolt::SocketPortConfigRecord> EditorRecords()
{
    std::vector<qolt::SocketPortConfigRecord> records;
    qolt::SocketPortConfig::GetAppRecords(L"AppComponentEditor", records);
    return records;
}

void EditorProcessTest::SetUpTestSuite()
{
    // Creates the Project first, so its handles are registered before the server listens.
    Project::Get();
    ASSERT_TRUE(qolt::ProcessServer::GetInstance()->Listen(0, 1));
}

void EditorProcessTest::SetUp()
{
    project().Clear();
    // New families take the first free name in this folder, so files left by an earlier test would
    // change the names expected.
    QDir(corvid::test::RuntimeDir() + QStringLiteral("/editor-families")).removeRecursively();
}

void EditorProcessTest::TearDown()
{
    // Destroying the editors ends those still running; only then can their registry records be
    // expected to go. The final Clear also drops the responder, which may have captured this
    // fixture.
    m_editors.clear();
    EXPECT_TRUE(corvid::test::WaitFor([] { return EditorRecords().empty(); })) << "an editor outlived its test";
    project().Clear();
}

EditorProcess& EditorProcessTest::NewEditor(const QString& name)
{
    // Held by pointer, so the returned reference survives further NewEditor calls, until m_editors
    // is cleared.
    m_editors.push_back(std::make_unique<EditorProcess>(name));
    return *m_editors.back();
}

} // namespace corvid::test
