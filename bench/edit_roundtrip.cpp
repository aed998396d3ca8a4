// A warm edit: from running "cvEditFamilyCrossProcess" with a family editor already running to
// the family loaded after EndEdit, against loading the same family file directly, the two
// interleaved round by round; the same round trip against its floor, that direct load plus one
// synced save of the family's bytes (written beside it, synced, renamed over it, the folder
// synced, as every save does), also in each round; and the share of that round trip spent in the channel (both
// processes: from the start of each send to the moment the receiver's handler gets the message,
// on the machine's monotonic clock).
// A cold edit: the same command with no editor running, up to the family arriving in the new
// editor, against the editor's own time from its start to its ready event, interleaved too.
#include "BenchSupport.h"
#include "BenchWait.h"
#include "EventFile.h"
#include "qolt/ChannelTrace.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUserTransaction.h"
#include "qolt/UiCommonDialog.h"
#include "cv/CvFamilyUtils.h"
#include "core/AtomicFile.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" bool InitializeAddin();

using namespace qolt;

namespace {

constexpr int kWarmup = 3;
// --rounds <n> sets the warm rounds (a profiler wants many).
int g_rounds = 41;
constexpr int kColdRounds = 3;

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    return bench::WaitFor(condition, timeoutMs);
}

using bench::EditorPort;
using bench::Median;

std::int64_t eventCount(const QString& path)
{
    return std::int64_t(corvid::test::ReadEventFile(path).size());
}

// The time of the first event of that name after the first `skip` events, of that process (pid
// 0: any) and operation (-1: any); 0 when there is none yet.
double eventTime(const QString& path, const QString& name, qint64 pid, int operation, std::int64_t skip = 0)
{
    const std::vector<QJsonObject> all = corvid::test::ReadEventFile(path);
    for (std::size_t i = std::size_t(skip); i < all.size(); ++i) {
        const QJsonObject& o = all[i];
        if (o.value(QStringLiteral("event")).toString() != name)
            continue;
        if (pid != 0 && qint64(o.value(QStringLiteral("pid")).toDouble()) != pid)
            continue;
        if (operation >= 0 && o.value(QStringLiteral("operation")).toInt() != operation)
            continue;
        return o.value(QStringLiteral("steadyNs")).toDouble();
    }
    return 0;
}

// Asks every running family editor to close and waits until none is left, record or process.
bool closeEditors(const QString& exe)
{
    for (;;) {
        const std::uint16_t port = EditorPort();
        if (port == 0)
            break;
        CommunicationProtocolUtils::SendIpcMessage(port, 4, 17, nullptr);
        if (!waitFor([port] { return EditorPort() != port; }, 20000))
            return false;
    }
    // Only this build's editor: other runs on the machine may have theirs.
    return waitFor([&exe] {
        QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo(proc.filePath(pid + QStringLiteral("/exe"))).symLinkTarget() == exe)
                return false;
        return true;
    }, 20000);
}

int fail(const char* what)
{
    return bench::Fail("edit_roundtrip", what);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            g_rounds = std::max(1, std::atoi(argv[i + 1]));
    bench::EditBench edit(argc, argv);
    // The window shown, as for a person: what the end of an edit repaints counts too.
    const bench::EditBenchSetUp setUp{QStringLiteral("bench-edit"),
                                      "on StartEdit: load-into-project\non StartEditAfterLaunch: load-into-project\n",
                                      kWarmup + g_rounds, /*events*/ true, /*shown*/ true};
    if (!edit.SetUp(setUp, InitializeAddin))
        return fail(edit.why);
    const bench::SampleProject& project = edit.project;
    IDocument* doc = project.document;
    const QString& bin = edit.bin;
    const QString& events = edit.events;
    const std::wstring familyFile = (edit.work + QStringLiteral("/families/柱帽1.cvfam")).toStdWString();

    if (!bench::StartEditorDetached(bin))
        return fail("the family editor did not start");

    // The project's side of the channel: when each StartEdit send began, when each EndEdit
    // reached its handler.
    std::vector<std::int64_t> startEditSent, endEditReceived;
    bool warm = true;
    ChannelTrace::AddObserver([&](const ChannelTraceEvent& e) {
        if (e.functionType != 3 || !warm)
            return;
        if (e.direction == ChannelTraceEvent::Direction::Sent && e.operationType == 3)
            startEditSent.push_back(e.steadyNs);
        if (e.direction == ChannelTraceEvent::Direction::Received && e.operationType == 4)
            endEditReceived.push_back(e.steadyNs);
    });

    auto loadDirectly = [&]() -> double {
        const std::int64_t start = ChannelTrace::Now();
        auto transaction = IUserTransaction::Create(doc, L"加载构件", true);
        std::wstring loadError;
        cv::FamilyLoadOptionsWithUI options(FamilyFoundStrategy::Overwrite);
        if (!cv::CvFamilyUtils::LoadFamily(doc, familyFile, loadError, &options))
            return -1;
        transaction->Commit();
        const double ns = double(ChannelTrace::Now() - start);
        doc->Undo();
        return ns;
    };
    auto selectInstance = [&] { bench::SelectForEdit(project); };
    // What the disk alone asks of the editor's save.
    QFile family(QString::fromStdWString(familyFile));
    const QByteArray familyBytes = family.open(QIODevice::ReadOnly) ? family.readAll() : QByteArray();
    family.close();
    const QString syncCopy = edit.work + QStringLiteral("/families/sync-floor.bin");
    auto syncedSave = [&]() -> double {
        const std::int64_t start = ChannelTrace::Now();
        if (familyBytes.isEmpty() || !qolt::WriteFileAtomically(syncCopy, familyBytes, nullptr, -1))
            return -1;
        return double(ChannelTrace::Now() - start);
    };

    std::vector<double> roundTrips, direct, saves, commandDone, roundEnd;
    for (int i = 0; i < kWarmup + g_rounds; ++i) {
        selectInstance();
        const std::int64_t start = ChannelTrace::Now();
        ICommandManager::Get()->ExecuteCommand(L"cvEditFamilyCrossProcess", {});
        const std::int64_t commanded = ChannelTrace::Now();
        if (!waitFor([&] { return doc->CanUndo(); }))
            return fail("the edited family did not come back");
        const std::int64_t end = ChannelTrace::Now();
        doc->Undo();
        const double load = loadDirectly();
        if (load < 0)
            return fail("the direct load failed");
        const double save = syncedSave();
        if (save < 0)
            return fail("cannot write the sync floor's file");
        if (i >= kWarmup) {
            roundTrips.push_back(double(end - start));
            direct.push_back(load);
            saves.push_back(save);
            commandDone.push_back(double(commanded - start));
            roundEnd.push_back(double(end));
        }
    }

    // The editor's side: when each StartEdit reached its handler, when each EndEdit send began.
    // The editor writes its send event once the send returned, so the last one may come after
    // the project has loaded the family.
    const std::size_t n = std::size_t(kWarmup + g_rounds);
    std::vector<double> startEditReceived, endEditSent;
    waitFor([&] {
        startEditReceived.clear();
        endEditSent.clear();
        for (const QJsonObject& o : corvid::test::ReadEventFile(events)) {
            if (o.value(QStringLiteral("functionType")).toInt() != 3)
                continue;
            const QString event = o.value(QStringLiteral("event")).toString();
            const int op = o.value(QStringLiteral("operation")).toInt();
            if (event == QLatin1String("recv") && op == 3)
                startEditReceived.push_back(o.value(QStringLiteral("steadyNs")).toDouble());
            if (event == QLatin1String("send") && op == 4)
                endEditSent.push_back(o.value(QStringLiteral("steadyNs")).toDouble());
        }
        return startEditReceived.size() >= n && endEditSent.size() >= n;
    }, 10000);
    if (startEditSent.size() != n || endEditReceived.size() != n || startEditReceived.size() != n || endEditSent.size() != n)
        return fail("the two sides do not agree on the messages exchanged");
    std::vector<double> shares, toEditor, inEditor, toProject, inHandler;
    for (std::size_t i = kWarmup; i < n; ++i) {
        const double inChannel = (startEditReceived[i] - double(startEditSent[i])) + (double(endEditReceived[i]) - endEditSent[i]);
        shares.push_back(inChannel / roundTrips[i - kWarmup]);
        toEditor.push_back(startEditReceived[i] - double(startEditSent[i]));
        inEditor.push_back(endEditSent[i] - startEditReceived[i]);
        toProject.push_back(double(endEditReceived[i]) - endEditSent[i]);
        inHandler.push_back(roundEnd[i - kWarmup] - double(endEditReceived[i]));
    }
    std::fprintf(stderr,
                 "edit round trip parts (medians): command %.2f ms, StartEdit to the editor %.2f ms, in the editor %.2f ms, "
                 "EndEdit to the project %.2f ms, load in the project %.2f ms\n",
                 Median(commandDone) / 1e6, Median(toEditor) / 1e6, Median(inEditor) / 1e6, Median(toProject) / 1e6,
                 Median(inHandler) / 1e6);

    QFile::remove(syncCopy);
    std::fprintf(stderr, "a synced save of the family's bytes: median %.2f ms (min %.2f, max %.2f)\n", Median(saves) / 1e6,
                 *std::min_element(saves.begin(), saves.end()) / 1e6, *std::max_element(saves.begin(), saves.end()) / 1e6);

    std::vector<double> ratios, floorRatios;
    for (std::size_t i = 0; i < roundTrips.size(); ++i) {
        ratios.push_back(roundTrips[i] / direct[i]);
        floorRatios.push_back(roundTrips[i] / (direct[i] + saves[i]));
    }
    std::fprintf(stderr, "edit round trip median %.2f ms, direct load median %.2f ms, channel median %.1f%%\n",
                 Median(roundTrips) / 1e6, Median(direct) / 1e6, 100 * Median(shares));
    std::printf("ratio edit_roundtrip_vs_floor %.3f\n", Median(floorRatios));
    std::printf("ratio edit_roundtrip_vs_direct_load %.3f\n", Median(ratios));
    std::printf("ratio channel_share_of_edit_roundtrip %.4f\n", Median(shares));
    std::fflush(stdout);
    warm = false;

    const QString editorExe = QFileInfo(bin + QStringLiteral("/AppComponentEditor.exe")).canonicalFilePath();
    // --- cold: no editor running ----------------------------------------------------------------
    if (!closeEditors(editorExe))
        return fail("the family editor did not close");
    std::vector<double> coldRatios, coldMs, readyMs;
    for (int round = 0; round < kColdRounds; ++round) {
        // The editor on its own: from the start of the process to its ready event.
        QProcess alone;
        alone.setProgram(bin + QStringLiteral("/AppComponentEditor.exe"));
        alone.setArguments({QStringLiteral("-minimize")});
        alone.setStandardOutputFile(QProcess::nullDevice());
        const double startedNs = double(ChannelTrace::Now());
        alone.start();
        double readyNs = 0;
        if (!alone.waitForStarted(10000)
            || !waitFor([&] { return (readyNs = eventTime(events, QStringLiteral("ready"), alone.processId(), -1)) > 0; }))
            return fail("the family editor did not get ready");
        if (!closeEditors(editorExe) || !alone.waitForFinished(10000))
            return fail("the family editor did not close");

        // The first edit: from the command to the family arriving in the editor it starts.
        const std::int64_t seenBefore = eventCount(events);
        selectInstance();
        const double commandNs = double(ChannelTrace::Now());
        ICommandManager::Get()->ExecuteCommand(L"cvEditFamilyCrossProcess", {});
        double arrivedNs = 0;
        if (!waitFor([&] { return (arrivedNs = eventTime(events, QStringLiteral("recv"), 0, 21, seenBefore)) > 0; }))
            return fail("the family did not reach the new editor");
        if (!waitFor([&] { return doc->CanUndo(); }))
            return fail("the edited family did not come back");
        doc->Undo();
        if (!closeEditors(editorExe))
            return fail("the family editor did not close");
        readyMs.push_back((readyNs - startedNs) / 1e6);
        coldMs.push_back((arrivedNs - commandNs) / 1e6);
        coldRatios.push_back(coldMs.back() / readyMs.back());
    }
    std::fprintf(stderr, "cold edit median %.1f ms, editor ready median %.1f ms\n", Median(coldMs), Median(readyMs));
    std::printf("ratio cold_edit_vs_editor_ready %.3f\n", Median(coldRatios));
    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    IApplication::Get()->CloseAllDocuments();
    return 0;
}
