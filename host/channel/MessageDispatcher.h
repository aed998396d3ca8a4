// Decoding a frame's content through the class registry and handing it on.
#pragma once
#include "channel/FrameHeader.h"
#include "qolt/IProcessServerEventHandle.h"
#include "qolt/NdbObject.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>

namespace qolt::channel {

class SharedMemorySegment;

struct ChannelMessage {
    std::int32_t functionType = 0;
    std::int32_t operationType = 0;
    OwnerPtr<NdbObject> content; // null: the frame carried no content
    // The mapping a shared-memory content was decoded from. Its name is gone already; the
    // server's worker lets it go once the message is on its way to the handler (Dispatch, for a
    // message that still holds one, after the handler has run), so that returning the pages to
    // the system delays neither.
    std::shared_ptr<SharedMemorySegment> segment;
};

// The last stage: turns an authenticated frame into a content object through the class
// registry, and hands the message to the handler registered for its function type.
class MessageDispatcher {
public:
    // The content of an accepted frame, read from its payload or from the shared-memory segment
    // the payload names (which is unlinked on the way). False with errorText when the bytes do
    // not make an object of the announced class, with nothing left over.
    // held: the segment this connection's receiver holds from an earlier content (or null); a
    // descriptor that names it is read from it, after the checks a new one passes. On return,
    // the segment to hold for the next content (the sender keeps this one to write into once
    // it is told that the receiver is done), or null.
    static bool Decode(const FrameHeader& header, const QByteArray& payload, ChannelMessage& message,
                       QString* errorText, std::shared_ptr<SharedMemorySegment>* held = nullptr);
    static bool DecodeContent(const std::wstring& className, const char* data, qint64 size,
                              OwnerPtr<NdbObject>& content, QString* errorText);

    // The payload of a shared-memory frame: the segment's name and size, and for a segment that
    // its sender keeps to write the next content into, a word 1 after them.
    static QByteArray SharedMemoryDescriptor(const QString& name, std::uint64_t size, bool kept = false);
    static bool ParseSharedMemoryDescriptor(const QByteArray& payload, QString& name, std::uint64_t& size,
                                            bool* kept = nullptr);

    // Takes the handler; replaces (and destroys) an earlier one of the same function type,
    // unless that one is running, in which case it goes when its call returns.
    void Register(std::int32_t functionType, OwnerPtr<IProcessServerEventHandle> handler);
    IProcessServerEventHandle* Handler(std::int32_t functionType) const;
    void Clear();

    // Calls the handler of the message's function type. The handler may stop the server,
    // replace or remove handlers, or run a nested event loop: it is kept alive until it
    // returns. False with errorText when no handler takes that function type.
    bool Dispatch(ChannelMessage message, QString* errorText);

private:
    std::map<std::int32_t, std::shared_ptr<IProcessServerEventHandle>> m_handlers;
};

} // namespace qolt::channel
