// A long run of warm edits: 1000 consecutive edit round trips (the command, the family editor's
// load into the project, the load) against a family editor that keeps running. The project
// process must end as it was: its resident memory after 1000 rounds against after 10, and its
// open descriptors, the two processes' shared-memory segments and the port records before and after
// (printed on the error output).
#include "BenchSupport.h"
#include "BenchWait.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/IApplication.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

extern "C" bool InitializeAddin();

using namespace qolt;

namespace {

constexpr int kEarly = 10;
constexpr int kRounds = 1000;

struct Footprint {
    long rssKiB = 0;
    int descriptors = 0;
    int sharedMemory = 0;
    int portRecords = 0;
};

int countEntries(const QString& folder, const std::function<bool(const QFileInfo&)>& counts)
{
    int n = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += counts(info) ? 1 : 0;
    return n;
}

// The segments of this process and of the editor (names "corvid-<pid>-..."): other programs
// of this user on the machine have theirs.
qint64 g_editorPid = 0;

Footprint footprint()
{
    Footprint f;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                f.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLong();
    f.descriptors = countEntries(QStringLiteral("/proc/self/fd"), [](const QFileInfo&) { return true; });
    const QString own = QStringLiteral("corvid-%1-").arg(QCoreApplication::applicationPid());
    const QString editor = QStringLiteral("corvid-%1-").arg(g_editorPid);
    f.sharedMemory = countEntries(QStringLiteral("/dev/shm"), [&](const QFileInfo& info) {
        return info.fileName().startsWith(own) || (g_editorPid != 0 && info.fileName().startsWith(editor));
    });
    // Records left by processes that have ended (a peer an earlier benchmark killed in the same
    // runtime folder) are removed by a lookup: what counts is the records of running servers.
    std::vector<SocketPortConfigRecord> live;
    SocketPortConfig::GetAppRecords(std::wstring(), live);
    f.portRecords = countEntries(RuntimeFolder::Path() + QStringLiteral("/ports"), [](const QFileInfo&) { return true; });
    return f;
}

using bench::EditorPort;

// Ended: no process of that id, or only its zombie (a detached child is not ours to reap).
bool gone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

int fail(const char* what)
{
    return bench::Fail("soak", what);
}

} // namespace

int main(int argc, char** argv)
{
    bench::EditBench edit(argc, argv);
    const bench::EditBenchSetUp setUp{QStringLiteral("bench-soak"), "on StartEdit: load-into-project\n", kRounds};
    if (!edit.SetUp(setUp, InitializeAddin))
        return fail(edit.why);
    const bench::SampleProject& project = edit.project;
    IDocument* doc = project.document;
    const QString& bin = edit.bin;

    const Footprint before = footprint();
    qint64& editorPid = g_editorPid;
    if (!bench::StartEditorDetached(bin, &editorPid))
        return fail("the family editor did not start");

    Footprint early;
    for (int round = 1; round <= kRounds; ++round) {
        bench::SelectForEdit(project);
        ICommandManager::Get()->ExecuteCommand(L"cvEditFamilyCrossProcess", {});
        if (!bench::WaitFor([&] { return doc->CanUndo(); }))
            return fail("the edited family did not come back");
        doc->Undo();
        if (round == kEarly)
            early = footprint();
    }
    const Footprint late = footprint();

    // The editor goes; what the project holds must be what it held before it came.
    const std::uint16_t port = EditorPort();
    CommunicationProtocolUtils::SendIpcMessage(port, 4, 17, nullptr);
    if (!bench::WaitFor([] { return EditorPort() == 0; }, 20000)
        || !bench::WaitFor([editorPid] { return gone(editorPid); }, 20000))
        return fail("the family editor did not close");
    const Footprint after = footprint();

    std::fprintf(stderr, "soak: resident memory %ld KiB after %d rounds, %ld KiB after %d\n", early.rssKiB, kEarly,
                 late.rssKiB, kRounds);
    std::fprintf(stderr, "soak: descriptors %d before, %d after %d rounds, %d after %d, %d once the editor closed\n",
                 before.descriptors, early.descriptors, kEarly, late.descriptors, kRounds, after.descriptors);
    std::fprintf(stderr, "soak: shared-memory segments %d before, %d after %d rounds, %d after %d, %d once the editor closed\n",
                 before.sharedMemory, early.sharedMemory, kEarly, late.sharedMemory, kRounds, after.sharedMemory);
    std::fprintf(stderr, "soak: port records %d before, %d after %d rounds, %d after %d, %d once the editor closed\n",
                 before.portRecords, early.portRecords, kEarly, late.portRecords, kRounds, after.portRecords);
    std::printf("ratio soak_rss_1000_vs_10 %.3f\n", double(late.rssKiB) / double(early.rssKiB));
    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    IApplication::Get()->CloseAllDocuments();
    const bool same = early.descriptors == late.descriptors && early.sharedMemory == late.sharedMemory
                      && early.portRecords == late.portRecords && before.sharedMemory == after.sharedMemory
                      && before.portRecords == after.portRecords;
    return same ? 0 : fail("the project process did not end as it began");
}
