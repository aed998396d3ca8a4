// Channel speed, measured side by side in one run against the plain mechanism underneath:
//   channel_request_reply_vs_tcp_echo  median round trip of a small content to another
//                                      process and back, over a raw loopback TCP echo of the
//                                      same bytes (lower is better; the target is 2.0 or less)
//   shm_view_throughput_vs_memcpy      a ~100 MiB view content encoded, handed through shared
//                                      memory and decoded in the other process, against
//                                      memcpy of as many bytes (higher is better; target 0.10)
// The executable is its own peer: "--peer <reply port>" runs the other side.
#include "channel/FrameEncoder.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qolt;

namespace {

class Echo : public IProcessServerEventHandle {
public:
    explicit Echo(std::uint16_t replyPort) : m_replyPort(replyPort) {}
    void On(OperationType op, OwnerPtr<NdbObject> message) override
    {
        if (op == OperationType::ViewData) {
            // Decoded already; answer with a small receipt instead of the whole view.
            const RpcServerInfo receipt(ProcessServer::GetInstance()->GetPort());
            CommunicationProtocolUtils::SendIpcMessage(m_replyPort, FunctionType::InplaceEdit, op, &receipt);
        } else {
            CommunicationProtocolUtils::SendIpcMessage(m_replyPort, FunctionType::EditFamily, op, message.get());
        }
    }

private:
    std::uint16_t m_replyPort;
};

int runPeer(std::uint16_t replyPort)
{
    ProcessServer* server = ProcessServer::GetInstance();
    for (FunctionType ft : {FunctionType::InplaceEdit, FunctionType::EditFamily})
        server->RegisterProcessServerEventHandle(ft, OwnerPtr<IProcessServerEventHandle>(new Echo(replyPort)));
    if (!server->Listen(0, 1))
        return 1;
    QTcpServer echo;
    echo.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&echo, &QTcpServer::newConnection, [&echo] {
        QTcpSocket* s = echo.nextPendingConnection();
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
    });
    std::printf("PORTS %u %u\n", unsigned(server->GetPort()), unsigned(echo.serverPort()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

class Counter : public IProcessServerEventHandle {
public:
    void On(OperationType, OwnerPtr<NdbObject>) override { ++count; }
    int count = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

OwnerPtr<InplaceEditSharedViewContent> makeView(int elements, int verticesPerElement, int trianglesPerElement)
{
    auto view = NewOwner<InplaceEditSharedViewContent>();
    view->SetViewName(L"3D");
    for (int e = 0; e < elements; ++e) {
        std::vector<double> xyz(size_t(verticesPerElement) * 3);
        for (size_t i = 0; i < xyz.size(); ++i)
            xyz[i] = double(i % 1000) * 0.5 + e;
        std::vector<std::uint32_t> indices(size_t(trianglesPerElement) * 3);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = std::uint32_t((i * 7) % size_t(verticesPerElement));
        auto mesh = IGraphicsMesh::Create();
        mesh->SetVertices(std::move(xyz));
        mesh->SetTriangleIndices(std::move(indices));
        auto shape = IGraphicsElementShape::Create(ElementId(1000 + e));
        shape->AddChild(std::move(mesh));
        auto info = NewOwner<InplaceEditSharedElementInfo>();
        info->SetGRep(std::move(shape));
        view->GetSharedElementInfosFW().push_back(std::move(info));
    }
    return view;
}

int runBench()
{
    ProcessServer* server = ProcessServer::GetInstance();
    auto* replies = new Counter;
    server->RegisterProcessServerEventHandle(FunctionType::EditFamily, OwnerPtr<IProcessServerEventHandle>(replies));
    auto* receipts = new Counter;
    server->RegisterProcessServerEventHandle(FunctionType::InplaceEdit, OwnerPtr<IProcessServerEventHandle>(receipts));
    if (!server->Listen(0, 1)) {
        std::fprintf(stderr, "bench_channel: cannot listen\n");
        return 1;
    }
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer"), QString::number(server->GetPort())});
    if (!peer.waitForStarted() || !peer.waitForReadyRead(20000)) {
        std::fprintf(stderr, "bench_channel: the peer did not start\n");
        return 1;
    }
    const QList<QByteArray> ports = peer.readLine().trimmed().split(' ');
    if (ports.size() != 3) {
        std::fprintf(stderr, "bench_channel: the peer said nothing useful\n");
        return 1;
    }
    const auto channelPort = std::uint16_t(ports[1].toUInt());
    const auto echoPort = std::uint16_t(ports[2].toUInt());

    auto waitFor = [](const int& counter, int target) {
        QElapsedTimer guard;
        guard.start();
        while (counter < target && guard.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return counter >= target;
    };

    // --- request and reply against a TCP echo of the same bytes -----------------------------
    EditFamilySharedContent content;
    content.SetMainServiceGuid(L"6F9619FF-8B86-D011-B42D-00C04FC964FF");
    content.SetMainDocumentPath(L"/tmp/corvid/项目/办公楼");
    content.SetEditFamilyFilePath(L"/home/user/族库/结构/矩形柱.cvfam");
    content.SetFamilyName(L"矩形柱");
    QByteArray payload;
    channel::FrameEncoder::SerializeContent(content, payload, nullptr);
    const int frameBytes = channel::kPrefixSize + int(content.GetClassType().GetName().size()) + channel::kSuffixSize + payload.size();
    const QByteArray echoBytes(frameBytes, 'e');

    QTcpSocket echo;
    echo.connectToHost(QHostAddress(QHostAddress::LocalHost), echoPort);
    if (!echo.waitForConnected(5000))
        return 1;
    echo.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    std::vector<double> channelUs, tcpUs;
    const int warmup = 200, rounds = 3000;
    QElapsedTimer clock;
    for (int i = 0; i < warmup + rounds; ++i) {
        clock.start();
        const int before = replies->count;
        CommunicationProtocolUtils::SendIpcMessage(channelPort, FunctionType::EditFamily, OperationType::StartEdit, &content);
        if (!waitFor(replies->count, before + 1))
            return 1;
        const double c = clock.nsecsElapsed() / 1000.0;

        clock.start();
        echo.write(echoBytes);
        echo.waitForBytesWritten(5000);
        qint64 got = 0;
        while (got < frameBytes) {
            if (echo.bytesAvailable() == 0 && !echo.waitForReadyRead(5000))
                return 1;
            got += echo.read(echo.bytesAvailable()).size();
        }
        const double t = clock.nsecsElapsed() / 1000.0;
        if (i >= warmup) {
            channelUs.push_back(c);
            tcpUs.push_back(t);
        }
    }
    std::printf("# request/reply of %d bytes: channel median %.1f us, tcp echo median %.1f us\n", frameBytes,
                median(channelUs), median(tcpUs));
    std::printf("ratio channel_request_reply_vs_tcp_echo %.3f\n", median(channelUs) / median(tcpUs));
    std::fflush(stdout);

    // --- a large view through shared memory against memcpy ------------------------------------
    const OwnerPtr<InplaceEditSharedViewContent> view = makeView(100, 40000, 20000);
    QByteArray encoded;
    channel::FrameEncoder::SerializeContent(*view, encoded, nullptr);
    const size_t bytes = size_t(encoded.size());
    encoded.clear();
    std::vector<char> from(bytes, 'a'), to(bytes, 'b');
    std::vector<double> shmMs, copyMs;
    for (int i = 0; i < 6; ++i) {
        clock.start();
        const int before = receipts->count;
        if (!CommunicationProtocolUtils::SendIpcSharedMemoryMessage(channelPort, int(OperationType::ViewData), view.get())
            || !waitFor(receipts->count, before + 1))
            return 1;
        const double s = clock.nsecsElapsed() / 1e6;
        clock.start();
        std::memcpy(to.data(), from.data(), bytes);
        const double m = clock.nsecsElapsed() / 1e6;
        from[size_t(i)] = to[bytes - 1 - size_t(i)]; // keep the copy observable
        if (i > 0) {
            shmMs.push_back(s);
            copyMs.push_back(m);
        }
    }
    std::printf("# view of %.1f MiB: shared memory median %.1f ms, memcpy median %.2f ms\n", bytes / 1048576.0,
                median(shmMs), median(copyMs));
    std::printf("ratio shm_view_throughput_vs_memcpy %.3f\n", median(copyMs) / median(shmMs));
    std::fflush(stdout);

    peer.kill();
    peer.waitForFinished();
    server->Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--peer"))
        return runPeer(std::uint16_t(args.at(2).toUInt()));
    return runBench();
}
