// An in-place view crossing to the family editor: from the editor's RequestViewData to the
// editor holding the decoded view content of about 100 MiB of mesh bytes (its receipt of the
// ViewData message, after the channel has mapped and decoded it), against memcpy of the same
// bytes in this process, in one run. The project's side is played by this process; both times
// come from the machine's monotonic clock (the editor's event file carries it). The editor is
// started as the project starts it for an in-place edit: told the size of its first view, while
// the pages of the shared memory that view goes out in are made ready here.
//   ratio inplace_view_first_transfer_vs_memcpy    the first transfer, fresh pages on both sides
//   ratio inplace_view_steady_transfer_vs_memcpy   the median of the rounds from the third on
//   ratio inplace_view_transfer_vs_memcpy          the median over all rounds
// (lower is better)
#include "BenchSupport.h"
#include "BenchWait.h"
#include "qolt/BuiltInViewType.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IProcessServerEventHandle.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qolt;
using bench::Median;

namespace {

constexpr int kRounds = 7;
// 100 MiB of float vertices and indices: 64 meshes of 68 267 vertices and as many triangles.
constexpr int kMeshes = 64;
// One mesh holds 68267 * 3 floats and as many 32-bit indices, 2 * 819204 = 1638408 bytes. 64 of
// them make 104858112 bytes, 512 more than 100 MiB.
constexpr std::size_t kVerticesPerMesh = 68267;

// Builds one shared element per mesh, nested as shape, group, mesh, and hands ownership to the
// caller. The byte count left in *meshBytes covers vertices and indices alone; main sizes its
// memcpy buffers from it, so a new array in the mesh has to be counted here too.
OwnerPtr<InplaceEditSharedViewContent> BigView(std::size_t* meshBytes)
{
    OwnerPtr<InplaceEditSharedViewContent> content(new InplaceEditSharedViewContent);
    content->SetViewName(L"1F平面");
    *meshBytes = 0;
    for (int m = 0; m < kMeshes; ++m) {
        std::vector<float> xyz(kVerticesPerMesh * 3);
        for (std::size_t i = 0; i < xyz.size(); ++i)
            xyz[i] = float((i * 7 + m) % 1000) * 0.01f;
        // Triangle t uses vertices t, t + 1 and t + 2. The modulo wraps the end, so the last one,
        // 68266, gets 68266, 0, 1 and no index leaves the vertex array.
        std::vector<std::uint32_t> indices(kVerticesPerMesh * 3);
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = std::uint32_t((i / 3 + i % 3) % kVerticesPerMesh);
        *meshBytes += xyz.size() * sizeof(float) + indices.size() * sizeof(std::uint32_t);
        auto mesh = IGraphicsMesh::Create();
        // Both vectors are moved from here on, so their sizes have to be added to *meshBytes
        // before this point.
        mesh->SetVertices(std::move(xyz));
        mesh->SetTriangleIndices(std::move(indices));
        auto group = IGraphicsNodeGroup::Create();
        group->AddChild(std::move(mesh));
        auto shape = IGraphicsElementShape::Create(ElementId(1000 + m));
        shape->AddChild(std::move(group));
        OwnerPtr<InplaceEditSharedElementInfo> element(new InplaceEditSharedElementInfo);
        element->SetGRep(std::move(shape));
        content->GetSharedElementInfosFW().push_back(std::move(element));
    }
    return content;
}

// The project's end: Ready gets the start content, each view request the big view.
class ProjectHandle : public IProcessServerEventHandle {
public:
    ProjectHandle(const InplaceEditSharedViewContent* view, std::uint16_t* editorPort)
        : m_view(view), m_editorPort(editorPort)
    {
    }
    // Ready has to come first: it supplies the port that the answer to a view request is sent to.
    // The requested view's name is not looked at, so every RequestViewData gets the same prebuilt
    // view, and building it stays outside the measured time.
    void On(OperationType operation, OwnerPtr<NdbObject> message) override
    {
        // The class check guards the static_cast below; a Ready with no message or another type is
        // ignored and the port stays 0.
        if (operation == OperationType::Ready && message && message->QueryObject(RpcServerInfo::ClassType())) {
            *m_editorPort = static_cast<const RpcServerInfo*>(message.get())->GetPort();
            InplaceEditSharedContent start;
            start.SetFamilyName(L"基准族");
            std::vector<OwnerPtr<InplaceEditSharedModelViewInfo>> views;
            views.emplace_back(new InplaceEditSharedModelViewInfo(L"PlanViewType", L"1F平面", BuiltInViewType::Plan));
            start.SetViewInfos(std::move(views));
            start.SetCurrentViewName(L"1F平面");
            start.SetProjectAppPort(ProcessServer::GetInstance()->GetPort());
            CommunicationProtocolUtils::SendIpcMessage(*m_editorPort, FunctionType::InplaceEdit, OperationType::StartEdit,
                                                       &start);
        } else if (operation == OperationType::RequestViewData) {
            CommunicationProtocolUtils::SendIpcSharedMemoryMessage(*m_editorPort, int(OperationType::ViewData), m_view);
        }
    }

private:
    // Borrowed from main, as is the port below; both have to stay alive while messages can still
    // arrive.
    const InplaceEditSharedViewContent* m_view;
    std::uint16_t* m_editorPort;
};

// Reads the whole file anew on each call. A file that does not exist yet gives an empty list, and
// a half-written line parses to an empty object that matches no event name, so polling while the
// editor writes is fine.
std::vector<QJsonObject> Events(const QString& path)
{
    std::vector<QJsonObject> events;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            events.push_back(QJsonDocument::fromJson(line).object());
    return events;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString bin = qEnvironmentVariable("CORVID_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    std::size_t meshBytes = 0;
    const auto view = BigView(&meshBytes);

    std::uint16_t editorPort = 0;
    ProcessServer* server = ProcessServer::GetInstance();
    server->RegisterProcessServerEventHandle(FunctionType::InplaceEdit,
                                             OwnerPtr<IProcessServerEventHandle>(new ProjectHandle(view.get(), &editorPort)));
    if (!server->Listen(0, 1)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString events = dir.filePath(QStringLiteral("events.jsonl"));
    QFile script(dir.filePath(QStringLiteral("editor.script")));
    if (!script.open(QIODevice::WriteOnly))
        return 1;
    QByteArray rule = "on context-ready:";
    for (int i = 0; i < kRounds; ++i)
        rule += " request-view 1F平面;";
    script.write(rule + " cancel\n");
    script.close();
    qputenv("CORVID_EDITOR_SCRIPT", QFile::encodeName(script.fileName()));
    qputenv("CORVID_EDITOR_EVENTS", QFile::encodeName(events));

    QProcess editor;
    editor.setProgram(bin + QStringLiteral("/AppComponentEditor.exe"));
    editor.setArguments({QStringLiteral(" -ReadyRecieverPort%1").arg(server->GetPort()),
                         QStringLiteral(" -ReadyRecieverFunctionType2"), QStringLiteral(" -IsNotSingleton"),
                         QStringLiteral(" -InplaceViewBytes%1").arg(meshBytes)});
    editor.start();
    CommunicationProtocolUtils::PrepareSharedMemory(meshBytes);
    const bool ended = bench::WaitFor(
        [&] {
            for (const QJsonObject& e : Events(events))
                if (e.value(QStringLiteral("event")).toString() == QLatin1String("inplace-cancelled"))
                    return true;
            return false;
        },
        300000);
    editor.kill();
    editor.waitForFinished();
    if (!ended) {
        std::fprintf(stderr, "the editor did not get through its view requests\n");
        return 1;
    }

    // Each request's send to the receipt of its answer, in the editor's own clock readings.
    std::vector<double> transferMs;
    double sentNs = -1;
    for (const QJsonObject& e : Events(events)) {
        const QString name = e.value(QStringLiteral("name")).toString();
        if (e.value(QStringLiteral("event")) == QLatin1String("send") && name == QLatin1String("RequestViewData"))
            sentNs = e.value(QStringLiteral("steadyNs")).toDouble();
        else if (e.value(QStringLiteral("event")) == QLatin1String("recv") && name == QLatin1String("ViewData") && sentNs >= 0) {
            transferMs.push_back((e.value(QStringLiteral("steadyNs")).toDouble() - sentNs) / 1e6);
            sentNs = -1;
        }
    }
    std::vector<char> from(meshBytes, 1), to(meshBytes);
    std::vector<double> copyMs;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        std::memcpy(to.data(), from.data(), meshBytes);
        copyMs.push_back(t.nsecsElapsed() / 1e6);
        from[std::size_t(i) % meshBytes] = char(to[meshBytes - 1] + 1);
    }
    // The editor asks for its current view itself once the context is up, then the script's.
    if (transferMs.size() < std::size_t(kRounds)) {
        std::fprintf(stderr, "the editor received %zu views, fewer than %d\n", transferMs.size(), kRounds);
        return 1;
    }
    const std::vector<double> steady(transferMs.begin() + 2, transferMs.end());
    std::fprintf(stderr, "in-place view of %.1f MiB: transfer %.1f ms (%zu rounds; first %.1f, second %.1f, steady %.1f), "
                 "memcpy %.1f ms\n", meshBytes / 1048576.0, Median(transferMs), transferMs.size(), transferMs[0],
                 transferMs[1], Median(steady), Median(copyMs));
    std::printf("ratio inplace_view_first_transfer_vs_memcpy %.3f\n", transferMs[0] / Median(copyMs));
    std::printf("ratio inplace_view_steady_transfer_vs_memcpy %.3f\n", Median(steady) / Median(copyMs));
    std::printf("ratio inplace_view_transfer_vs_memcpy %.3f\n", Median(transferMs) / Median(copyMs));
    return 0;
}
