// qolt::ChannelTrace: the observers of every message this process's channel sends and receives.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qolt {

// One message as this process's end of the channel saw it.
struct ChannelTraceEvent {
    enum class Direction { Sent, Received };
    Direction direction = Direction::Sent;
    // Sent: the port it went to. Received: this server's port.
    std::uint16_t port = 0;
    std::int32_t functionType = 0;
    std::int32_t operationType = 0;
    std::wstring className;   // empty: no content
    bool sharedMemory = false;
    bool ok = true;           // sent: the frame was written; received: it reached a handler
    // Time spent in the channel for this message in this process: encoding and writing for a
    // send; decoding (including mapping shared memory) for a received message.
    std::int64_t channelNs = 0;
    // ChannelTrace::Now() when the send began, or when the received message was handed to its
    // handler. The clock is the system's monotonic one, shared by all processes of the machine,
    // so a sender's and a receiver's times can be compared.
    std::int64_t steadyNs = 0;
};

// Observers of every message sent and received by this process (for the host's printout, the
// demo and the benchmarks). Heartbeats are not reported. Observers run on the thread that sends
// or dispatches (the GUI thread) and must not send themselves. An observer may add or remove
// observers (itself too) while it runs: one removed is not called again, one added is first
// called by the next message.
class ChannelTrace {
public:
    using Observer = std::function<void(const ChannelTraceEvent&)>;
    static int AddObserver(Observer observer);
    static void RemoveObserver(int handle);
    static bool HasObservers();
    static void Notify(const ChannelTraceEvent& event);
    // Nanoseconds of the monotonic clock (CLOCK_MONOTONIC).
    static std::int64_t Now();

    // Observers of each received message's handling: told with begin true just before its
    // handler runs and with begin false once it returned (the handler may nest event loops in
    // between, and other messages may be handled inside). Only messages that have a handler.
    using DispatchObserver = std::function<void(bool begin, std::int32_t functionType, std::int32_t operationType)>;
    static int AddDispatchObserver(DispatchObserver observer);
    static void RemoveDispatchObserver(int handle);
    static void NotifyDispatch(bool begin, std::int32_t functionType, std::int32_t operationType);
};

} // namespace qolt
