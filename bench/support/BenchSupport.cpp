/*
 * Turns the benchmark's process into one that can drive a family editor, and gives the benchmarks
 * small tools for meshes, loopback sockets and medians. The order in EditBench matters: the
 * constructor sets the offscreen platform before the QApplication exists, and SetUp copies the
 * samples, writes the script and sets the environment before a family editor is started, because a
 * child takes its environment from this process. Steps that fail leave their reason in why and end
 * SetUp at once. The socket helpers stand apart from that state and share one loop, Exactly, for
 * partial transfers.
 */
#include "BenchSupport.h"

#include "BenchWait.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IInstance.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qolt;

namespace bench {

std::uint16_t EditorPort()
{
    // The records are asked for anew on each call, so a caller can poll this function to see an
    // editor come or go; 0 can mean "none" because no server listens on port 0.
    std::vector<SocketPortConfigRecord> records;
    SocketPortConfig::GetAppRecords(L"AppComponentEditor", records);
    return records.empty() ? 0 : records.front().GetPort();
}

bool StartEditorDetached(const QString& bin, qint64* pid)
{
    QProcess editor;
    editor.setProgram(bin + QStringLiteral("/AppComponentEditor.exe"));
    editor.setArguments({QStringLiteral("-minimize")});
    editor.setStandardOutputFile(QProcess::nullDevice());
    // A successful startDetached says only that the process was launched; the port record is what
    // shows that it can be reached. A failed launch returns at once without the wait.
    return editor.startDetached(pid) && WaitFor([] { return EditorPort() != 0; });
}

namespace {

void QuietOffscreen()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg || type == QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // Qt reads this variable while the QApplication is constructed, so setting it later would have
    // no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    UiCommonDialog::SetHeadless(true);
}

QString CopySamples(const QString& name)
{
    const QString samples = qEnvironmentVariable("CORVID_SOURCE_DIR") + QStringLiteral("/samples");
    const QString work = RuntimeFolder::Path() + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, so a copy left by an earlier run under the same name has to
    // go first.
    QDir(work).removeRecursively();
    QDirIterator it(samples, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Cutting off the samples folder leaves a relative path with its leading slash: for
        // samples "/s/samples", the file "/s/samples/a/b.cvfam" becomes work + "/a/b.cvfam".
        const QString copy = work + file.mid(samples.size());
        if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(file, copy))
            return QString();
    }
    return work;
}

bool WriteEditorScript(const QString& path, const QByteArray& rules, int times)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < times; ++i)
        if (script.write(rules) != rules.size())
            return false;
    // Small writes may sit in QFile's buffer, so a full disk may show only here; leaving it to the
    // destructor would lose that error.
    return script.flush();
}

void UseFamilyEditor(const QString& bin, const QString& script, const QString& events)
{
    qputenv("CORVID_EDITOR_SCRIPT", QFile::encodeName(script));
    if (!events.isEmpty())
        qputenv("CORVID_EDITOR_EVENTS", QFile::encodeName(events));
    qputenv("CORVID_FAMILY_EDITOR_DIR", QFile::encodeName(bin));
    qputenv("CORVID_TASKLIST_SAME_RUNTIME", "1");
    // The editor's folder goes in front, so that a program in it is found before one of the same
    // name elsewhere on the path.
    qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
}

bool OpenSampleProject(const QString& work, SampleProject& project, const char** why)
{
    std::wstring error;
    project.document =
        IApplication::Get()->OpenDocument((work + QStringLiteral("/sample-project.cvproj")).toStdWString(), &error);
    if (!project.document) {
        *why = "cannot open the sample project";
        return false;
    }
    IUiDocumentViewManager::Get()->OpenUiDocument(project.document);
    // The cast gives null for an element of another type as well, so the test below covers both
    // that and a missing one.
    project.instance = dynamic_cast<IInstance*>(project.document->GetElement(ElementId(21)));
    if (!project.instance || project.instance->GetFamily()->GetName() != L"柱帽1") {
        *why = "the sample's instance 21 of 柱帽1 is missing";
        return false;
    }
    return true;
}

} // namespace

EditBench::EditBench(int& argc, char** argv)
{
    QuietOffscreen();
    // QApplication keeps a reference to argc, which is why the constructor takes it by reference
    // from main: a copy local to this function would be gone while the application still uses it.
    m_app.reset(new QApplication(argc, argv));
}

// Defined here because unique_ptr needs the complete MainWindow to delete it, and the header only
// declares that class. The window is the later member, so it is destroyed before the application,
// as widgets must be.
EditBench::~EditBench() = default;

bool EditBench::SetUp(const EditBenchSetUp& setUp, bool (*initializeAddin)())
{
    bin = qEnvironmentVariable("CORVID_BIN_DIR");
    work = CopySamples(setUp.name);
    if (work.isEmpty()) {
        why = "cannot copy the samples";
        return false;
    }
    const QString script = work + QStringLiteral("/editor.script");
    if (!WriteEditorScript(script, setUp.rules, setUp.times)) {
        why = "cannot write the editor's script";
        return false;
    }
    if (setUp.events)
        events = work + QStringLiteral("/editor-events.jsonl");
    UseFamilyEditor(bin, script, events);
    m_window.reset(new MainWindow);
    if (setUp.shown)
        m_window->show();
    if (!initializeAddin()) {
        why = "the add-in did not initialise";
        return false;
    }
    return OpenSampleProject(work, project, &why);
}

int Fail(const char* bench, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", bench, what);
    return 1;
}

// Call this before each edit, as every call pushes one answer.
void SelectForEdit(const SampleProject& project)
{
    GraphicsNodeReferenceOwnerPtrSet selection;
    selection.insert(IGraphicsNodeReference::Create(project.instance->GetElementId(), GraphicsNodeId()));
    ISelection::Get()->ReplaceAll(project.document, selection);
    UiCommonDialog::PushScriptedAnswer(UiCommonDialog::ButtonType::Yes);
}

OwnerPtr<IGraphicsMesh> Strip(double offset, int triangles)
{
    // Four triangles give 3 columns: vertices 0 to 2 in the lower row and 3 to 5 in the upper one,
    // so columns is also the index where the upper row starts.
    const int columns = triangles / 2 + 1;
    std::vector<float> xyz;
    xyz.reserve(std::size_t(columns) * 6);
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < columns; ++c)
            xyz.insert(xyz.end(), {float(offset + c), float(row), float(offset * 0.001)});
    std::vector<std::uint32_t> indices;
    indices.reserve(std::size_t(triangles) * 3);
    // Two triangles fill each cell between neighbouring columns. With 3 columns, t = 0 and 1 give
    // {0, 1, 3} and {1, 4, 3}, then t = 2 and 3 give {1, 2, 4} and {2, 5, 4}. Both kinds wind the
    // same way, so the whole strip faces one side.
    for (int t = 0; t < triangles; ++t) {
        const std::uint32_t c = std::uint32_t(t / 2);
        if (t % 2 == 0)
            indices.insert(indices.end(), {c, c + 1, std::uint32_t(columns) + c});
        else
            indices.insert(indices.end(), {c + 1, std::uint32_t(columns) + c + 1, std::uint32_t(columns) + c});
    }
    auto mesh = IGraphicsMesh::Create();
    mesh->SetVertices(std::move(xyz));
    mesh->SetTriangleIndices(std::move(indices));
    return mesh;
}

// Switches off Nagle's algorithm, which could hold a small message back until earlier data is
// acknowledged and so add that wait to a measured round trip.
void NoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int ListenLoopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which makes the kernel choose a free one;
    // getsockname below reads back which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 256) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // The chain above stops at its first failure, so the socket may or may not exist here. The
        // caller's port is left untouched.
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

int ConnectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

namespace {

// Repeats io (from an offset, for what is left) until n bytes have moved.
template <typename Io>
bool Exactly(std::size_t n, Io io)
{
    std::size_t done = 0;
    while (done < n) {
        // The offset moves on with each partial transfer: if the first call of ten bytes moves
        // four, the next is io(4, 6).
        const ssize_t k = io(done, n - done);
        if (k < 0 && errno == EINTR)
            continue;
        // Zero from recv means the peer closed its side, so the missing bytes will never come.
        if (k <= 0)
            return false;
        done += std::size_t(k);
    }
    return true;
}

} // namespace

bool SendAll(int fd, const char* p, std::size_t n)
{
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE and end the
    // benchmark; with it, send returns an error.
    return Exactly(n, [&](std::size_t done, std::size_t left) { return ::send(fd, p + done, left, MSG_NOSIGNAL); });
}

bool RecvAll(int fd, char* p, std::size_t n)
{
    return Exactly(n, [&](std::size_t done, std::size_t left) { return ::recv(fd, p + done, left, 0); });
}

std::uint16_t ServeLoopback(const std::function<void(int listener)>& serve)
{
    std::uint16_t port = 0;
    const int listener = ListenLoopback(port);
    if (listener < 0)
        return 0;
    // The socket listens already, so a client may connect as soon as the port is returned, even
    // before serve accepts. The thread is never joined: serve takes over the listener, and
    // whatever it refers to must live as long as it runs.
    std::thread(serve, listener).detach();
    return port;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // Only the middle position needs sorting out, and values is a copy, so the caller's order
    // survives. For {4, 1, 3, 2} the index is 2 and the result 3.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace bench
