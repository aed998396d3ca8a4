// The project's side of an in-place edit, measured side by side in one run against the plain
// mechanism underneath:
//   view_content_vs_memcpy      GetSharedViewContent for a view of 10 000 shapes that each refer
//                               to shared geometry of 1 000 triangles, against memcpy of the mesh
//                               bytes the content ends up holding (lower is better)
//   view_content_100k_vs_10k    the same for 100 000 shapes over 10 000 (10 is linear)
//   view_content_scaling_vs_memcpy_scaling
//                               that against memcpy's own 100 000 over 10 000 (1 scales as
//                               the bytes copied do)
//   heartbeat_tick_vs_raw_echo  how long one heartbeat tick holds the GUI thread with a live
//                               peer process, against a blocking C loopback echo of as many
//                               bytes in the same run (median of each, interleaved)
// The executable is its own peer: "--peer" runs a process server that answers heartbeats.
// "--view-content" measures the two view content figures only.
#include "ComponentEditProjectState.h"
#include "InplaceEditProcessChatServer.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "BenchSupport.h"
#include "BenchWait.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/Matrix4d.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"

#include <QApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qolt;
using bench::Median;
using bench::Seconds;

namespace {

constexpr int kTrianglesPerShape = 1000;
constexpr int kSharedBlocks = 16;

// A project whose plan shows `shapes` elements, each a reference to one of a few shared blocks.
IDocument* MakeProject(int shapes)
{
    IDocument* doc = IApplication::Get()->NewDocument(DocumentKind::Project);
    std::vector<ElementId> blocks;
    for (int b = 0; b < kSharedBlocks; ++b) {
        auto shape = IGraphicsElementShape::Create(ElementId::InvalidID);
        shape->AddChild(bench::Strip(b, kTrianglesPerShape));
        blocks.push_back(IGenericElement::CreateWithShape(doc, BuiltInCategoryUniIdentities::BICU_SHARED_GEOMETRY,
                                                          L"block", std::move(shape))
                             ->GetElementId());
    }
    for (int i = 0; i < shapes; ++i) {
        auto shape = IGraphicsElementShape::Create(ElementId::InvalidID);
        auto group = IGraphicsNodeGroup::Create();
        group->AddChild(IGraphicsElementShapeReference::Create(blocks[i % kSharedBlocks],
                                                               Matrix4d::MakeTranslate({double(i), 0, 0})));
        shape->AddChild(std::move(group));
        IGenericElement::CreateWithShape(doc, BuiltInCategoryUniIdentities::BICU_COLUMN_CAP, L"shape", std::move(shape));
    }
    IModelView::Create(doc, L"PlanViewType", L"1F平面", BuiltInViewType::Plan);
    return doc;
}

void CollectArrays(const IGraphicsNode* node, std::vector<std::pair<const void*, std::size_t>>& arrays)
{
    if (const auto* mesh = dynamic_cast<const IGraphicsMesh*>(node)) {
        arrays.emplace_back(mesh->GetFloatVertices().data(), mesh->GetFloatVertices().size() * sizeof(float));
        arrays.emplace_back(mesh->GetTriangleIndices().data(), mesh->GetTriangleIndices().size() * sizeof(std::uint32_t));
    } else if (const auto* group = dynamic_cast<const IGraphicsGroupBase*>(node)) {
        for (int i = 0; i < group->GetChildCount(); ++i)
            CollectArrays(group->GetChild(i), arrays);
    }
}

struct ViewTiming {
    double content = 1e300;
    double memcpy = 1e300;
};

// Each size gets one round first whose figures are not taken: the heap grows into fresh pages
// there. The minimum of the same number of rounds after it is taken for both sizes, so that
// neither size is the best of more tries than the other.
ViewTiming MeasureViewContent(int shapes, int rounds)
{
    IDocument* doc = MakeProject(shapes);
    const InplaceEditSharedModelViewInfo request(L"PlanViewType", L"1F平面", BuiltInViewType::Plan);
    ViewTiming timing;
    std::unique_ptr<char[]> target;
    std::size_t total = 0;
    for (int round = 0; round <= rounds; ++round) {
        const bool taken = round > 0;
        auto start = std::chrono::steady_clock::now();
        OwnerPtr<InplaceEditSharedViewContent> content = UiInplaceEditModeProjectUtil::GetSharedViewContent(doc, request);
        if (taken)
            timing.content = std::min(timing.content, Seconds(std::chrono::steady_clock::now() - start));

        std::vector<std::pair<const void*, std::size_t>> arrays;
        for (const auto& info : content->GetSharedElementInfos())
            CollectArrays(info->GetGRep(), arrays);
        if (!target) {
            for (const auto& a : arrays)
                total += a.second;
            target.reset(new char[total]);
            std::memset(target.get(), 0, total);
        }
        start = std::chrono::steady_clock::now();
        char* out = target.get();
        for (const auto& a : arrays) {
            std::memcpy(out, a.first, a.second);
            out += a.second;
        }
        if (taken)
            timing.memcpy = std::min(timing.memcpy, Seconds(std::chrono::steady_clock::now() - start));
        content.reset(); // freed outside the timed parts
    }
    std::fprintf(stderr, "view content of %d shapes: %.1f ms, memcpy %.1f ms of %.1f MiB\n", shapes,
                 timing.content * 1e3, timing.memcpy * 1e3, double(total) / (1 << 20));
    IApplication::Get()->CloseDocument(doc);
    return timing;
}

// --- raw loopback echo, plain C --------------------------------------------------------------

void EchoServer(int listenFd, std::size_t size)
{
    const int fd = ::accept(listenFd, nullptr, nullptr);
    std::vector<char> buffer(size);
    for (;;) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, buffer.data() + got, size - got);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            got += std::size_t(n);
        }
        if (::write(fd, buffer.data(), size) != ssize_t(size))
            break;
    }
    ::close(fd);
}

int RunPeer()
{
    ProcessServer* server = ProcessServer::GetInstance();
    server->SetApplicationName(L"BenchHeartbeatPeer");
    if (!server->Listen(0, 1))
        return 2;
    std::printf("%u\n", unsigned(server->GetPort()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

double MeasureHeartbeat()
{
    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
    if (!peer.waitForStarted(20000) || !bench::WaitFor([&] { return peer.canReadLine(); }, 20000))
        return 0;
    const std::uint16_t port = std::uint16_t(peer.readLine().trimmed().toUInt());

    // A heartbeat request and its answer: a frame header with a small content each way.
    constexpr std::size_t kEchoBytes = 128;
    std::uint16_t echoPort = 0;
    const int listenFd = bench::ListenLoopback(echoPort);
    std::thread echo(EchoServer, listenFd, kEchoBytes);
    const int fd = bench::ConnectLoopback(echoPort);

    // The peer answers once its event loop runs.
    if (!bench::WaitFor([&] { return CommunicationProtocolUtils::SendHeartBeat(port) != nullptr; }, 20000))
        std::fprintf(stderr, "the heartbeat peer on port %u does not answer\n", unsigned(port));
    cv::InplaceEditProcessChatServer* chat = cv::InplaceEditProcessChatServer::Get();
    chat->SetFamilyPort(port);
    chat->Start(nullptr);
    std::vector<double> ticks, echoes;
    int missed = 0;
    std::vector<char> buffer(kEchoBytes, 'x');
    for (int round = 0; round < 201; ++round) {
        auto start = std::chrono::steady_clock::now();
        chat->TimeOutSlot();
        ticks.push_back(Seconds(std::chrono::steady_clock::now() - start));
        if (chat->GetFamilyPort() == 0) {
            // An answer that came too late on a loaded machine: watch again, and say so.
            ++missed;
            chat->SetFamilyPort(port);
            chat->Start(nullptr);
        }

        start = std::chrono::steady_clock::now();
        ::write(fd, buffer.data(), kEchoBytes);
        std::size_t got = 0;
        while (got < kEchoBytes) {
            const ssize_t n = ::read(fd, buffer.data() + got, kEchoBytes - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        echoes.push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
    chat->Stop();
    ::close(fd);
    echo.join();
    ::close(listenFd);
    peer.kill();
    peer.waitForFinished(10000);
    std::fprintf(stderr, "heartbeat tick %.1f us, raw echo %.1f us, %d of %zu ticks without an answer\n",
                 Median(ticks) * 1e6, Median(echoes) * 1e6, missed, ticks.size());
    return Median(ticks) / Median(echoes);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return RunPeer();
    // Freed heap stays for the next round, whatever a round's size (the 100 000-shape view frees
    // more than a gigabyte at once), so every round but the first measures the code, not the
    // kernel handing out fresh pages.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    ProcessServer::GetInstance()->Listen(0, 1);
    auto start = NewOwner<InplaceEditSharedContent>();
    start->SetInsertionPoint({1000, 2000, 0});
    ComponentEditProjectState::Get()->SetInplaceEditSharedContent(std::move(start));

    const ViewTiming small = MeasureViewContent(10000, 4);
    std::printf("ratio view_content_vs_memcpy %.3f\n", small.content / small.memcpy);
    std::fflush(stdout);
    const ViewTiming large = MeasureViewContent(100000, 4);
    std::printf("ratio view_content_100k_vs_10k %.3f\n", large.content / small.content);
    std::printf("ratio view_content_scaling_vs_memcpy_scaling %.3f\n",
                (large.content / small.content) / (large.memcpy / small.memcpy));
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "--view-content") == 0)
        return 0;
    std::printf("ratio heartbeat_tick_vs_raw_echo %.3f\n", MeasureHeartbeat());
    return 0;
}
