// qolt::CommunicationProtocolUtils: sending messages, shared-memory messages and heartbeats.
#pragma once
#include "qolt/NdbObject.h"
#include "qolt/OwnerPtr.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/RpcTypes.h"
#include <cstdint>

namespace qolt {

// Sends on the channel. Every send waits a bounded time and never re-enters the event loop.
class CommunicationProtocolUtils {
public:
    // Writes one authenticated frame to the server on 127.0.0.1:port. content may be null (no
    // content). True when the whole frame was written. The caller keeps the content.
    static bool SendIpcMessage(std::uint16_t port, std::int32_t functionType, std::int32_t operationType,
                               const NdbObject* content);
    static bool SendIpcMessage(std::uint16_t port, FunctionType functionType, OperationType operationType,
                               const NdbObject* content)
    {
        return SendIpcMessage(port, static_cast<std::int32_t>(functionType), static_cast<std::int32_t>(operationType),
                              content);
    }

    // For large contents: the payload goes into a private shared-memory object whose name the
    // frame carries; the receiver maps, decodes and unlinks it. Delivered to the receiver's
    // handler of function type InplaceEdit (2).
    static bool SendIpcSharedMemoryMessage(std::uint16_t port, std::int32_t operationType, const NdbObject* content);
    // A shared-memory content of about `bytes` bytes will be sent from this process soon (say,
    // the first view of an edit that is starting): the pages for it are made ready on a helper
    // thread meanwhile, and the next shared-memory send waits for them rather than asking the
    // system for as many again. Contents under 1 MiB need none; at most 256 MiB are made ready.
    static void PrepareSharedMemory(std::uint64_t bytes);

    // Asks the server whether it lives; its answer carries its port. Null when it does not
    // answer within the wait (well under half a second).
    static OwnerPtr<RpcServerInfo> SendHeartBeat(std::uint16_t port);
};

} // namespace qolt
