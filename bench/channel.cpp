// Channel speed, measured side by side in one run against the plain mechanism underneath:
//   channel_request_reply_vs_raw_echo           median round trip of a small content to another
//                                               process and back, over a blocking C loopback
//                                               echo (TCP_NODELAY) of the same bytes, the two
//                                               interleaved round by round (lower is better)
//   channel_request_reply_vs_tcp_echo           the same round trip over a Qt socket echo, the
//                                               earlier baseline, printed beside it
//   channel_request_reply_vs_event_loop_floor   the same round trip over the floor of the design
//                                               the channel must have: the same bytes between
//                                               the two processes' event loops over one plain
//                                               connection that carries both directions, with
//                                               no channel work, in the same rounds
//   (a "#" line beside them)                    the floor of that round trip's design, measured in
//                                               the same rounds: the same bytes between the two
//                                               processes' event loops over plain sockets, one
//                                               connection each way with the sender's check of
//                                               the connection before it writes, and no channel
//                                               work at all
//   channel_throughput_64_clients_vs_raw_epoll  64 client threads asking and waiting for the
//                                               answer (the channel's heartbeat request), over
//                                               64 threads echoing as many bytes through a
//                                               single-threaded epoll echo server (higher is
//                                               better)
//   channel_inline_8mib_vs_raw_tcp              one 8 MiB content inline there and back, over
//                                               raw TCP moving the same bytes there and back
//                                               (a time ratio: lower is better); printed beside
//                                               it, the wire format's floor: the two MAC passes
//                                               over the payload on a round trip's critical path
//                                               (in each direction the sender MACs the payload
//                                               for its trailer while it travels, and the
//                                               receiver MACs it as it comes in, at the same
//                                               time), timed as SHA-256 in the same rounds
//   channel_inline_8mib_vs_mac_floor            the same round trip over that floor
//   shm_view_throughput_vs_memcpy               a ~100 MiB view content encoded, handed through
//                                               shared memory and decoded in the other process,
//                                               against memcpy of as many bytes (higher is better)
// The executable is its own peer: "--peer <reply port> <floor port>" runs the other side.
#include "BenchSupport.h"
#include "BenchWait.h"
#include "channel/ChannelSecret.h"
#include "channel/ClientConnections.h"
#include "channel/FrameEncoder.h"
#include "channel/MessageDispatcher.h"
#include "channel/SharedMemorySegment.h"
#include "core/Digest.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <csignal>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qolt;
using bench::ConnectLoopback;
using bench::Median;
using bench::NoDelay;
using bench::RecvAll;
using bench::SendAll;

namespace {

constexpr int kClients = 64;

// --- raw loopback sockets, plain C ------------------------------------------------------------

// Blocking echo, one thread per connection.
std::uint16_t startBlockingEcho()
{
    return bench::ServeLoopback([](int listener) {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            NoDelay(fd);
            std::thread([fd] {
                std::vector<char> buffer(1 << 20);
                for (;;) {
                    const ssize_t k = ::recv(fd, buffer.data(), buffer.size(), 0);
                    if (k < 0 && errno == EINTR)
                        continue;
                    if (k <= 0 || !SendAll(fd, buffer.data(), size_t(k)))
                        break;
                }
                ::close(fd);
            }).detach();
        }
    });
}

// Single-threaded epoll echo server, like the channel's one server thread.
std::uint16_t startEpollEcho()
{
    return bench::ServeLoopback([](int listener) {
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listener;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
        std::map<int, std::string> unsent;
        std::vector<char> buffer(1 << 16);
        epoll_event events[128];
        for (;;) {
            const int n = ::epoll_wait(ep, events, 128, -1);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listener) {
                    int c;
                    while ((c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                        NoDelay(c);
                        epoll_event ce{};
                        ce.events = EPOLLIN;
                        ce.data.fd = c;
                        ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
                    }
                    continue;
                }
                std::string& pending = unsent[fd];
                bool closed = false;
                if (events[i].events & EPOLLIN) {
                    for (;;) {
                        const ssize_t k = ::recv(fd, buffer.data(), buffer.size(), 0);
                        if (k > 0) {
                            pending.append(buffer.data(), size_t(k));
                            continue;
                        }
                        closed = k == 0 || (errno != EAGAIN && errno != EINTR);
                        break;
                    }
                }
                while (!closed && !pending.empty()) {
                    const ssize_t k = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
                    if (k > 0)
                        pending.erase(0, size_t(k));
                    else {
                        closed = errno != EAGAIN && errno != EINTR;
                        break;
                    }
                }
                if (closed) {
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    unsent.erase(fd);
                    continue;
                }
                epoll_event ce{};
                ce.events = EPOLLIN | (pending.empty() ? 0u : unsigned(EPOLLOUT));
                ce.data.fd = fd;
                ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ce);
            }
        }
    });
}

// --- the event-loop floor ----------------------------------------------------------------------

// One side of the floor: a listener and the connection it accepted, read from the thread's event
// loop as the channel's server reads; what comes in is counted and handed to onData. Writing goes
// out on a connection of its own to the other side, checked with a peek before each write as the
// channel checks a cached connection.
class LoopSide {
public:
    std::function<void(const char* data, std::size_t size)> onData;

    std::uint16_t Listen()
    {
        std::uint16_t port = 0;
        m_listener = bench::ListenLoopback(port);
        if (m_listener < 0)
            return 0;
        ::fcntl(m_listener, F_SETFL, ::fcntl(m_listener, F_GETFL) | O_NONBLOCK);
        m_accepting = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
        QObject::connect(m_accepting.get(), &QSocketNotifier::activated, [this] { accept(); });
        return port;
    }
    bool Connect(std::uint16_t port)
    {
        m_out = ConnectLoopback(port);
        return m_out >= 0;
    }
    bool Send(const char* data, std::size_t size)
    {
        char byte;
        if (::recv(m_out, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            return false;
        return SendAll(m_out, data, size);
    }
    std::size_t Received() const { return m_received; }

    // The other layout: what comes in on the accepted connection goes back on it.
    void EchoBack() { m_echoBack = true; }
    // Connects to port and reads the answers on that same connection from the event loop.
    bool ConnectWatched(std::uint16_t port)
    {
        if (!Connect(port))
            return false;
        ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
        m_outReading = std::make_unique<QSocketNotifier>(m_out, QSocketNotifier::Read);
        QObject::connect(m_outReading.get(), &QSocketNotifier::activated, [this] {
            const ssize_t k = ::recv(m_out, m_buffer.data(), m_buffer.size(), 0);
            if (k > 0)
                m_received += std::size_t(k);
            else if (k == 0 || (errno != EAGAIN && errno != EINTR))
                m_outReading->setEnabled(false);
        });
        return true;
    }

private:
    void accept()
    {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 || m_in >= 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        NoDelay(fd);
        m_in = fd;
        m_reading = std::make_unique<QSocketNotifier>(m_in, QSocketNotifier::Read);
        QObject::connect(m_reading.get(), &QSocketNotifier::activated, [this] {
            const ssize_t k = ::recv(m_in, m_buffer.data(), m_buffer.size(), 0);
            if (k > 0) {
                m_received += std::size_t(k);
                if (m_echoBack)
                    SendAll(m_in, m_buffer.data(), std::size_t(k));
                else if (onData)
                    onData(m_buffer.data(), std::size_t(k));
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                m_reading->setEnabled(false);
            }
        });
    }

    int m_listener = -1;
    int m_in = -1;
    int m_out = -1;
    std::size_t m_received = 0;
    std::vector<char> m_buffer = std::vector<char>(64 * 1024);
    bool m_echoBack = false;
    std::unique_ptr<QSocketNotifier> m_accepting;
    std::unique_ptr<QSocketNotifier> m_reading;
    std::unique_ptr<QSocketNotifier> m_outReading;
};

// --- the peer ---------------------------------------------------------------------------------

class Echo : public IProcessServerEventHandle {
public:
    explicit Echo(std::uint16_t replyPort) : m_replyPort(replyPort) {}
    void On(OperationType op, OwnerPtr<NdbObject> message) override
    {
        if (op == OperationType::ViewData) {
            // Decoded already; answer with a small receipt instead of the whole view.
            const RpcServerInfo receipt(ProcessServer::GetInstance()->GetPort());
            CommunicationProtocolUtils::SendIpcMessage(m_replyPort, FunctionType::InplaceEdit, op, &receipt);
        } else if (op == OperationType::RequestViewData) {
            // The whole content back, inline.
            CommunicationProtocolUtils::SendIpcMessage(m_replyPort, FunctionType::InplaceEdit, op, message.get());
        } else {
            CommunicationProtocolUtils::SendIpcMessage(m_replyPort, FunctionType::EditFamily, op, message.get());
        }
    }

private:
    std::uint16_t m_replyPort;
};

int runPeer(std::uint16_t replyPort, std::uint16_t floorPort)
{
    // Gone with the measuring side, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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
    LoopSide loop;
    if (!loop.Connect(floorPort))
        return 1;
    loop.onData = [&loop](const char* data, std::size_t size) { loop.Send(data, size); };
    const std::uint16_t loopPort = loop.Listen();
    LoopSide oneLoop;
    oneLoop.EchoBack();
    const std::uint16_t oneLoopPort = oneLoop.Listen();
    const std::uint16_t blocking = startBlockingEcho();
    const std::uint16_t epoll = startEpollEcho();
    std::printf("PORTS %u %u %u %u %u %u\n", unsigned(server->GetPort()), unsigned(echo.serverPort()),
                unsigned(blocking), unsigned(epoll), unsigned(loopPort), unsigned(oneLoopPort));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// --- the measuring side -----------------------------------------------------------------------

class Counter : public IProcessServerEventHandle {
public:
    void On(OperationType, OwnerPtr<NdbObject>) override { ++count; }
    int count = 0;
};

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

int frameSize(const NdbObject& content)
{
    QByteArray payload;
    channel::FrameEncoder::SerializeContent(content, payload, nullptr);
    return channel::kPrefixSize + int(content.GetClassType().GetName().size()) + channel::kSuffixSize + payload.size();
}

double secondsSince(const std::chrono::steady_clock::time_point& t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// 64 threads, each asking `perClient` times and waiting for each answer; requests per second.
template <typename Ask>
double throughput(int perClient, Ask ask)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back([&, c] {
            if (!ask(c, perClient))
                ++failures;
        });
    for (std::thread& t : threads)
        t.join();
    const double seconds = secondsSince(start);
    if (failures.load() != 0) {
        std::fprintf(stderr, "bench_channel: %d clients failed\n", failures.load());
        std::exit(1);
    }
    return kClients * perClient / seconds;
}

// A ~100 MiB view through shared memory to the peer, which decodes it and answers with a receipt,
// against memcpy of as many bytes. After each receipt the bench waits until the sender has the
// pages for the next segment ready (its worker thread does that after every send), so that the
// copy is timed alone and each later send finds them, as views asked one after another do.
int benchSharedMemory(std::uint16_t channelPort, const Counter& receipts)
{
    QElapsedTimer clock;
    const OwnerPtr<InplaceEditSharedViewContent> view = makeView(100, 40000, 20000);
    QByteArray encoded;
    channel::FrameEncoder::SerializeContent(*view, encoded, nullptr);
    const size_t bytes = size_t(encoded.size());
    encoded.clear();
    std::vector<char> from(bytes, 'a'), to(bytes, 'b');
    std::vector<double> shmMs, sendMs, copyMs;
    double firstMs = 0;
    for (int i = 0; i < 6; ++i) {
        clock.start();
        const int before = receipts.count;
        if (!CommunicationProtocolUtils::SendIpcSharedMemoryMessage(channelPort, int(OperationType::ViewData), view.get()))
            return 1;
        const double sent = clock.nsecsElapsed() / 1e6;
        if (!bench::WaitFor([&] { return receipts.count >= before + 1; }))
            return 1;
        const double s = clock.nsecsElapsed() / 1e6;
        channel::SharedMemorySegment::WaitForPreparation(10000);
        clock.start();
        std::memcpy(to.data(), from.data(), bytes);
        const double m = clock.nsecsElapsed() / 1e6;
        from[size_t(i)] = to[bytes - 1 - size_t(i)]; // keep the copy observable
        if (i == 0) {
            firstMs = s;
        } else {
            shmMs.push_back(s);
            sendMs.push_back(sent);
            copyMs.push_back(m);
        }
    }
    std::printf("# view of %.1f MiB: shared memory median %.1f ms (of which writing the segment %.1f ms), "
                "memcpy median %.2f ms; the first view, with no pages ready, %.1f ms\n",
                bytes / 1048576.0, Median(shmMs), Median(sendMs), Median(copyMs), firstMs);
    std::printf("ratio shm_view_throughput_vs_memcpy %.3f\n", Median(copyMs) / Median(shmMs));
    std::fflush(stdout);
    return 0;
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
    LoopSide loop;
    const std::uint16_t loopPort = loop.Listen();
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--peer"), QString::number(server->GetPort()), QString::number(loopPort)});
    if (!peer.waitForStarted() || !peer.waitForReadyRead(20000)) {
        std::fprintf(stderr, "bench_channel: the peer did not start\n");
        return 1;
    }
    const QList<QByteArray> ports = peer.readLine().trimmed().split(' ');
    if (ports.size() != 7 || loopPort == 0) {
        std::fprintf(stderr, "bench_channel: the peer said nothing useful\n");
        return 1;
    }
    const auto channelPort = std::uint16_t(ports[1].toUInt());
    const auto qtEchoPort = std::uint16_t(ports[2].toUInt());
    const auto rawEchoPort = std::uint16_t(ports[3].toUInt());
    const auto epollPort = std::uint16_t(ports[4].toUInt());
    const auto peerLoopPort = std::uint16_t(ports[5].toUInt());
    const auto peerOneLoopPort = std::uint16_t(ports[6].toUInt());
    if (QCoreApplication::arguments().contains(QStringLiteral("--shared-memory"))) {
        // The shared-memory figure alone, for working on it.
        const int rc = benchSharedMemory(channelPort, *receipts);
        peer.kill();
        peer.waitForFinished();
        server->Stop();
        return rc;
    }

    // "--only <request-reply|clients|inline|shared-memory>" runs one figure alone, for working on it.
    const QStringList arguments = QCoreApplication::arguments();
    const int onlyAt = arguments.indexOf(QStringLiteral("--only"));
    const QString only = onlyAt >= 0 && onlyAt + 1 < arguments.size() ? arguments.at(onlyAt + 1) : QString();
    auto runs = [&only](const char* name) { return only.isEmpty() || only == QLatin1String(name); };

    // --- request and reply against echoes of the same bytes, round by round ------------------
    if (runs("request-reply")) {
    EditFamilySharedContent content;
    content.SetMainServiceGuid(L"6F9619FF-8B86-D011-B42D-00C04FC964FF");
    content.SetMainDocumentPath(L"/tmp/corvid/项目/办公楼");
    content.SetEditFamilyFilePath(L"/home/user/族库/结构/矩形柱.cvfam");
    content.SetFamilyName(L"矩形柱");
    const int frameBytes = frameSize(content);
    std::vector<char> echoBytes(size_t(frameBytes), 'e'), echoBack(static_cast<size_t>(frameBytes));

    QTcpSocket qtEcho;
    qtEcho.connectToHost(QHostAddress(QHostAddress::LocalHost), qtEchoPort);
    if (!qtEcho.waitForConnected(5000))
        return 1;
    qtEcho.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const int rawEcho = ConnectLoopback(rawEchoPort);
    LoopSide oneLoop;
    if (rawEcho < 0 || !loop.Connect(peerLoopPort) || !oneLoop.ConnectWatched(peerOneLoopPort))
        return 1;

    std::vector<double> channelUs, rawUs, qtUs, floorUs, oneFloorUs;
    const int warmup = 200, rounds = 3000;
    QElapsedTimer clock;
    for (int i = 0; i < warmup + rounds; ++i) {
        clock.start();
        const int before = replies->count;
        CommunicationProtocolUtils::SendIpcMessage(channelPort, FunctionType::EditFamily, OperationType::StartEdit, &content);
        if (!bench::WaitFor([&] { return replies->count >= before + 1; }))
            return 1;
        const double c = clock.nsecsElapsed() / 1000.0;

        clock.start();
        if (!SendAll(rawEcho, echoBytes.data(), echoBytes.size()) || !RecvAll(rawEcho, echoBack.data(), echoBack.size()))
            return 1;
        const double r = clock.nsecsElapsed() / 1000.0;

        clock.start();
        qtEcho.write(echoBytes.data(), frameBytes);
        qtEcho.waitForBytesWritten(5000);
        qint64 got = 0;
        while (got < frameBytes) {
            if (qtEcho.bytesAvailable() == 0 && !qtEcho.waitForReadyRead(5000))
                return 1;
            got += qtEcho.read(qtEcho.bytesAvailable()).size();
        }
        const double t = clock.nsecsElapsed() / 1000.0;

        clock.start();
        const std::size_t expected = loop.Received() + echoBytes.size();
        if (!loop.Send(echoBytes.data(), echoBytes.size())
            || !bench::WaitFor([&] { return loop.Received() >= expected; }))
            return 1;
        const double f = clock.nsecsElapsed() / 1000.0;

        clock.start();
        const std::size_t back = oneLoop.Received() + echoBytes.size();
        if (!oneLoop.Send(echoBytes.data(), echoBytes.size())
            || !bench::WaitFor([&] { return oneLoop.Received() >= back; }))
            return 1;
        const double o = clock.nsecsElapsed() / 1000.0;
        if (i >= warmup) {
            channelUs.push_back(c);
            rawUs.push_back(r);
            qtUs.push_back(t);
            floorUs.push_back(f);
            oneFloorUs.push_back(o);
        }
    }
    std::printf("# request/reply of %d bytes: channel median %.1f us, raw C echo median %.1f us, Qt echo median %.1f us\n",
                frameBytes, Median(channelUs), Median(rawUs), Median(qtUs));
    std::printf("# the design's floor, two event loops over plain sockets with no channel work: median %.1f us, "
                "%.3f times the raw C echo\n",
                Median(floorUs), Median(floorUs) / Median(rawUs));
    std::printf("# the floor of the design to have, two event loops over one connection for both directions: "
                "median %.1f us, %.3f times the raw C echo\n",
                Median(oneFloorUs), Median(oneFloorUs) / Median(rawUs));
    std::printf("ratio channel_request_reply_vs_raw_echo %.3f\n", Median(channelUs) / Median(rawUs));
    std::printf("ratio channel_request_reply_vs_event_loop_floor %.3f\n", Median(channelUs) / Median(oneFloorUs));
    std::printf("ratio channel_request_reply_vs_tcp_echo %.3f\n", Median(channelUs) / Median(qtUs));
    std::fflush(stdout);
    ::close(rawEcho);
    }

    // --- 64 clients asking at once -------------------------------------------------------------
    if (runs("clients")) {
        // The heartbeat is the channel's own request and answer on one connection. The raw
        // clients echo frames of the larger of the two sizes.
        const int requestBytes = channel::kPrefixSize + channel::kSuffixSize;
        const int answerBytes = frameSize(RpcServerInfo(channelPort));
        const size_t rawBytes = size_t(std::max(requestBytes, answerBytes));
        const QByteArray key = channel::ChannelSecret::Get(nullptr);
        channel::FrameFields fields;
        fields.functionType = std::int32_t(FunctionType::Heartbeat);
        fields.operationType = std::int32_t(OperationType::HeartbeatRequest);
        auto channelClient = [&](int, int count) {
            for (int i = 0; i < count; ++i) {
                // What SendHeartBeat does, with a wait long enough for 64 clients at once and
                // the reason of a failure kept.
                channel::FrameHeader header;
                QByteArray payload;
                QString why;
                OwnerPtr<NdbObject> answer;
                if (!channel::ClientConnections::Request(channelPort, key, fields, 10000, header, payload, &why)
                    || !channel::MessageDispatcher::DecodeContent(header.className, payload.constData(), payload.size(),
                                                                  answer, &why)) {
                    std::fprintf(stderr, "bench_channel: heartbeat failed: %s\n", qPrintable(why));
                    return false;
                }
            }
            return true;
        };
        auto rawClient = [&](int, int count) {
            const int fd = ConnectLoopback(epollPort);
            if (fd < 0)
                return false;
            std::vector<char> out(rawBytes, 'h'), in(rawBytes);
            bool ok = true;
            for (int i = 0; i < count && ok; ++i)
                ok = SendAll(fd, out.data(), out.size()) && RecvAll(fd, in.data(), in.size());
            ::close(fd);
            return ok;
        };
        throughput(20, channelClient);
        throughput(20, rawClient);
        std::vector<double> channelRate, rawRate, ratios;
        for (int round = 0; round < 5; ++round) {
            channelRate.push_back(throughput(300, channelClient));
            rawRate.push_back(throughput(300, rawClient));
            ratios.push_back(channelRate.back() / rawRate.back());
        }
        std::printf("# %d clients, request/reply of %d/%d bytes: channel median %.0f/s, raw epoll echo of %zu bytes "
                    "median %.0f/s\n",
                    kClients, requestBytes, answerBytes, Median(channelRate), rawBytes, Median(rawRate));
        std::printf("ratio channel_throughput_64_clients_vs_raw_epoll %.3f\n", Median(ratios));
        std::fflush(stdout);
    }

    // --- 8 MiB inline there and back against raw TCP --------------------------------------------
    if (runs("inline")) {
        QElapsedTimer clock;
        const OwnerPtr<InplaceEditSharedViewContent> view = makeView(1, 340000, 20000);
        const int bytes = frameSize(*view);
        std::vector<char> out(size_t(bytes), 'i'), in(static_cast<size_t>(bytes));
        QByteArray payload;
        channel::FrameEncoder::SerializeContent(*view, payload, nullptr);
        const int fd = ConnectLoopback(rawEchoPort);
        if (fd < 0)
            return 1;
        std::vector<double> channelMs, rawMs, hashMs;
        for (int i = 0; i < 8; ++i) {
            clock.start();
            const int before = receipts->count;
            if (!CommunicationProtocolUtils::SendIpcMessage(channelPort, FunctionType::InplaceEdit,
                                                            OperationType::RequestViewData, view.get())
                || !bench::WaitFor([&] { return receipts->count >= before + 1; }))
                return 1;
            const double c = clock.nsecsElapsed() / 1e6;

            clock.start();
            bool sent = false;
            std::thread writer([&] { sent = SendAll(fd, out.data(), out.size()); });
            const bool received = RecvAll(fd, in.data(), in.size());
            writer.join();
            if (!sent || !received)
                return 1;
            const double r = clock.nsecsElapsed() / 1e6;

            clock.start();
            const QByteArray digest = digest::Sha256(payload);
            const double h = clock.nsecsElapsed() / 1e6;
            out[size_t(i)] = digest.at(0); // keep the hash observable
            if (i > 1) {
                channelMs.push_back(c);
                rawMs.push_back(r);
                hashMs.push_back(2 * h);
            }
        }
        ::close(fd);
        std::printf("# inline content of %.2f MiB there and back: channel median %.1f ms, raw TCP median %.2f ms\n",
                    bytes / 1048576.0, Median(channelMs), Median(rawMs));
        std::printf("# the wire format's floor, two MAC passes over the payload (one per direction): median %.1f ms, %.2f times "
                    "the raw TCP median\n",
                    Median(hashMs), Median(hashMs) / Median(rawMs));
        std::printf("ratio channel_inline_8mib_vs_raw_tcp %.3f\n", Median(channelMs) / Median(rawMs));
        std::printf("ratio channel_inline_8mib_vs_mac_floor %.3f\n", Median(channelMs) / Median(hashMs));
        std::fflush(stdout);
    }

    if (runs("shared-memory") && benchSharedMemory(channelPort, *receipts) != 0)
        return 1;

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
    if (args.size() >= 4 && args.at(1) == QLatin1String("--peer"))
        return runPeer(std::uint16_t(args.at(2).toUInt()), std::uint16_t(args.at(3).toUInt()));
    return runBench();
}
