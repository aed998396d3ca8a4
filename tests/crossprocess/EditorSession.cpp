/*
 * Runs the real family editor for a test and follows it from outside. The constructor writes the
 * script and sets environment variables of the test process, which editors started from it
 * inherit, so a session must exist before its editor starts. What the editor did is read back from
 * its event file, and whether one is running is judged by the port registry. The registry is
 * shared, so ending a session kills all editors listed there, not just its own.
 */
#include "EditorSession.h"
#include "EventFile.h"

#include "TestSupport.h"

#include "qolt/SocketPortConfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

namespace corvid::test {

namespace {
// Read anew on each call, so the waiting loops below see editors come and go.
std::vector<qolt::SocketPortConfigRecord> EditorRecords()
{
    std::vector<qolt::SocketPortConfigRecord> records;
    qolt::SocketPortConfig::GetAppRecords(L"AppComponentEditor", records);
    return records;
}
} // namespace

EditorSession::EditorSession(const QString& name, const QString& script)
{
    const QString dir = TempDir(QStringLiteral("editor-") + name);
    m_events = dir + QStringLiteral("/events.jsonl");
    m_script = dir + QStringLiteral("/script.txt");
    SetScript(script);
    qputenv("CORVID_EDITOR_SCRIPT", QFile::encodeName(m_script));
    qputenv("CORVID_EDITOR_EVENTS", QFile::encodeName(m_events));
    qputenv("CORVID_FAMILY_EDITOR_DIR", QFile::encodeName(BinDir()));
    // tasklist lies beside corvid, not beside the test.
    const QByteArray path = qgetenv("PATH");
    // Without this check each further session would put the same folder in front again.
    if (!path.startsWith(QFile::encodeName(BinDir())))
        qputenv("PATH", QFile::encodeName(BinDir()) + ':' + path);
}

EditorSession::~EditorSession()
{
    KillEditors();
}

void EditorSession::SetScript(const QString& script)
{
    QFile f(m_script);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(script.toUtf8());
}

std::vector<QJsonObject> EditorSession::Events() const
{
    return ReadEventFile(m_events);
}

std::vector<QJsonObject> EditorSession::Events(const QString& event, int op) const
{
    return EventsNamed(Events(), event, op);
}

bool EditorSession::WaitForEvent(const QString& event, int op, int timeoutMs) const
{
    return WaitFor([&] { return !Events(event, op).empty(); }, timeoutMs);
}

bool EditorSession::StartEditorDirectly()
{
    if (!QProcess::startDetached(BinDir() + QStringLiteral("/AppComponentEditor.exe"), {QStringLiteral("-minimize")}))
        return false;
    // A successful start only means the process was launched; its port is known once it has
    // registered.
    return WaitFor([] { return EditorPort() != 0; });
}

std::uint16_t EditorSession::EditorPort()
{
    const auto records = EditorRecords();
    return records.empty() ? 0 : records.front().GetPort();
}

std::int64_t EditorSession::EditorPid()
{
    const auto records = EditorRecords();
    return records.empty() ? 0 : records.front().GetProcessId();
}

void EditorSession::KillEditors()
{
    for (const auto& r : EditorRecords())
        ::kill(static_cast<pid_t>(r.GetProcessId()), SIGKILL);
    // Returning earlier could let the next test find the record of a killed editor.
    WaitFor([] { return EditorRecords().empty(); });
}

} // namespace corvid::test
