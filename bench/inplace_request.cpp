// The in-place view request against a plain request of the same channel, measured in one run:
//   inplace_view_request_vs_channel_request_reply
//       an empty view asked of the project's own view handler (the add-in's, initialised in this
//       process with an empty project open in its window) and its answer received, over a small
//       request and its reply between the same two processes, the two interleaved round by round
//       (medians; lower is better)
// The executable is its own peer: "--editor <project port>" plays the family editor, registered
// under the editor's name as the handler requires, and does the measuring.
#include "ComponentEditProjectState.h"

#include "BenchSupport.h"
#include "BenchWait.h"
#include "qolt/BuiltInViewType.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IModelView.h"
#include "qolt/IProcessServerEventHandle.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/UiInplaceEditModeUtil.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/prctl.h>

extern "C" bool InitializeAddin();

using namespace qolt;
using bench::Median;

namespace {

// No handler of the project's uses it: the plain request and its reply.
constexpr FunctionType kPlainFunction = FunctionType::FamilyEditorApp;
constexpr int kWarmUp = 30;
constexpr int kRounds = 400;

// The project's end of the plain request: the same content back to whoever sent it.
class PlainEcho : public IProcessServerEventHandle {
public:
    void On(OperationType operation, OwnerPtr<NdbObject> message) override
    {
        CommunicationProtocolUtils::SendIpcMessage(ProcessServer::GetInstance()->GetCurrentSenderPort(), kPlainFunction,
                                                   operation, message.get());
    }
};

// The editor's end: answers counted, views only when they are the view asked for.
class Counter : public IProcessServerEventHandle {
public:
    explicit Counter(bool views) : m_views(views) {}
    void On(OperationType operation, OwnerPtr<NdbObject> message) override
    {
        if (!m_views) {
            ++count;
            return;
        }
        const auto* view = message ? message->QueryObject(InplaceEditSharedViewContent::ClassType()) : nullptr;
        if (operation == OperationType::ViewData && view && view->GetViewName() == L"1F平面"
            && view->GetSharedElementInfos().empty())
            ++count;
        else
            ++wrong;
    }
    int count = 0;
    int wrong = 0;

private:
    bool m_views;
};

double microsecondsSince(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1000.0;
}

int runEditor(std::uint16_t projectPort)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ProcessServer* server = ProcessServer::GetInstance();
    server->SetApplicationName(UiInplaceEditModeUtil::GetFamilyEditorAppName());
    auto* views = new Counter(true);
    auto* replies = new Counter(false);
    server->RegisterProcessServerEventHandle(FunctionType::InplaceEdit, OwnerPtr<IProcessServerEventHandle>(views));
    server->RegisterProcessServerEventHandle(kPlainFunction, OwnerPtr<IProcessServerEventHandle>(replies));
    if (!server->Listen(0, 1))
        return bench::Fail("bench_inplace_request", "the editor cannot listen");
    const InplaceEditSharedModelViewInfo request(L"PlanViewType", L"1F平面", BuiltInViewType::Plan);
    std::vector<double> viewUs, plainUs;
    QElapsedTimer clock;
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        clock.start();
        const int viewsBefore = views->count;
        if (!CommunicationProtocolUtils::SendIpcMessage(projectPort, FunctionType::InplaceEdit,
                                                        OperationType::RequestViewData, &request)
            || !bench::WaitFor([&] { return views->count > viewsBefore || views->wrong > 0; }, 20000)
            || views->wrong > 0)
            return bench::Fail("bench_inplace_request", "the project did not answer the view request with the view");
        const double v = microsecondsSince(clock);

        clock.start();
        const int repliesBefore = replies->count;
        if (!CommunicationProtocolUtils::SendIpcMessage(projectPort, kPlainFunction, OperationType::StartEdit, &request)
            || !bench::WaitFor([&] { return replies->count > repliesBefore; }, 20000))
            return bench::Fail("bench_inplace_request", "the project did not answer the plain request");
        const double p = microsecondsSince(clock);
        if (i >= kWarmUp) {
            viewUs.push_back(v);
            plainUs.push_back(p);
        }
    }
    std::printf("RESULT %.3f %.3f\n", Median(viewUs), Median(plainUs));
    std::fflush(stdout);
    server->Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--editor") == 0)
        return runEditor(std::uint16_t(std::atoi(argv[2])));

    // The project: the add-in's handlers on this process's server, an empty project in the window.
    MainWindow window;
    if (!InitializeAddin())
        return bench::Fail("bench_inplace_request", "the add-in did not initialise");
    ProcessServer* server = ProcessServer::GetInstance();
    server->RegisterProcessServerEventHandle(kPlainFunction, OwnerPtr<IProcessServerEventHandle>(new PlainEcho));
    // An edit under way: its start, with the insertion point the view is given relative to.
    auto start = NewOwner<InplaceEditSharedContent>();
    start->SetInsertionPoint({1000, 2000, 0});
    ComponentEditProjectState::Get()->SetInplaceEditSharedContent(std::move(start));
    IDocument* document = IApplication::Get()->NewDocument(DocumentKind::Project);
    if (document)
        IModelView::Create(document, L"PlanViewType", L"1F平面", BuiltInViewType::Plan);
    if (!document || !IUiDocumentViewManager::Get()->OpenUiDocument(document))
        return bench::Fail("bench_inplace_request", "cannot open an empty project");

    QProcess editor;
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--editor"), QString::number(server->GetPort())});
    QByteArray result;
    const bool done = bench::WaitFor(
        [&] {
            if (editor.canReadLine())
                result = editor.readLine();
            return result.startsWith("RESULT") || editor.state() == QProcess::NotRunning;
        },
        300000);
    editor.waitForFinished(10000);
    const QList<QByteArray> fields = result.trimmed().split(' ');
    if (!done || fields.size() != 3)
        return bench::Fail("bench_inplace_request", "the editor gave no figures");
    const double viewUs = fields[1].toDouble();
    const double plainUs = fields[2].toDouble();
    std::fprintf(stderr, "empty in-place view asked and answered: median %.1f us, plain request and reply %.1f us\n",
                 viewUs, plainUs);
    std::printf("ratio inplace_view_request_vs_channel_request_reply %.3f\n", viewUs / plainUs);
    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    IApplication::Get()->CloseAllDocuments();
    return 0;
}
