// qolt::ProcessServer: this process's end of the channel.
#pragma once
#include "qolt/Guid.h"
#include "qolt/IProcessServerEventHandle.h"
#include "qolt/OwnerPtr.h"
#include "qolt/RpcTypes.h"

#include <cstdint>
#include <string>

namespace qolt {

// This process's end of the channel: a server on 127.0.0.1 that authenticates every frame and
// hands each message, on the GUI thread, to the handler registered for its function type.
// While it listens, a record (GUID, port, application name, process id, start time) stands in
// the port registry under the application name.
class ProcessServer {
public:
    // The process-wide server, created on first use; null only when switched off for a test.
    static ProcessServer* GetInstance();
    static void SetAvailableForTest(bool available);

    // The name under which Listen registers this process (default: "AppCorvid").
    void SetApplicationName(const std::wstring& appName);
    const std::wstring& GetApplicationName() const;

    // Takes the handler; a second handler for the same function type replaces the first.
    bool RegisterProcessServerEventHandle(std::int32_t functionType, OwnerPtr<IProcessServerEventHandle> handler);
    bool RegisterProcessServerEventHandle(FunctionType functionType, OwnerPtr<IProcessServerEventHandle> handler)
    {
        return RegisterProcessServerEventHandle(static_cast<std::int32_t>(functionType), std::move(handler));
    }
    IProcessServerEventHandle* GetEventHandle(std::int32_t functionType) const;
    // Releases the handler of one function type (one that is running goes when it returns).
    // An add-in releases what it registered before its library is unloaded: the handler's
    // destructor is code of that library.
    void UnregisterProcessServerEventHandle(std::int32_t functionType);
    void UnregisterAllEventHandles();

    // port 0 takes a free port; maxConnectionsHint is kept for callers that pass it (the server
    // accepts any number of authenticated peers). False if it cannot listen or cannot reach
    // the runtime folder; a second Listen while listening returns true.
    bool Listen(std::uint16_t port, int maxConnectionsHint);
    // A shared-memory content of about `bytes` bytes is expected soon: the thread that decodes
    // such contents makes that much heap ready now (at most 256 MiB), so that the first one is
    // decoded into pages in use already instead of pages the system must find and clear. Does
    // nothing for less than 1 MiB, or before Listen.
    void PrepareForContentsOf(std::uint64_t bytes);
    // Why the last Listen failed, in words for a person (never key material); empty once a
    // Listen succeeded.
    std::wstring GetListenProblem() const;
    // Stops listening, closes every connection and removes this process's registry record.
    void Stop();
    bool IsListening() const;

    std::uint16_t GetPort() const;
    // While a handler runs: true when the process of that id holds the connection the message
    // being handled came on. False outside a handler, and for a process of another user.
    bool IsCurrentSender(std::int64_t processId) const;
    // While a handler runs: the port that the sender of the message being handled listens on,
    // as the key proof of the connection it came on said; 0 outside a handler and for a sender
    // without a server.
    std::uint16_t GetCurrentSenderPort() const;
    const Guid& GetServerGuid() const;

    // While false, heartbeat requests go unanswered (the peer sees a dead process) and every
    // other message is still delivered. True by default.
    void SetAnswerHeartbeats(bool answer);
    // When this server last answered a heartbeat, in milliseconds of the steady clock
    // (QDeadlineTimer::current()); 0 for never. Heartbeats are not authenticated: this tells
    // that someone still checks on this process, not who.
    std::int64_t GetLastHeartbeatAnsweredMs() const;

    ~ProcessServer();

private:
    ProcessServer();
    struct Impl;
    Impl* m_pImpl;
};

} // namespace qolt
