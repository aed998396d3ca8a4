// Decoding a frame's content through the class registry and handing it on.
#include "channel/MessageDispatcher.h"

#include "channel/SharedMemorySegment.h"

#include <QBuffer>
#include <QDataStream>

namespace qolt::channel {

namespace {

bool fail(QString* errorText, const QString& why)
{
    if (errorText)
        *errorText = why;
    return false;
}

QString nameOf(const std::wstring& className)
{
    return QString::fromStdWString(className);
}

// A read-only device over the bytes of one decode, kept per thread: making and destroying a
// device for every small message cost about as much as decoding it. A decode that starts while
// the thread's device is in use makes one of its own.
class ReadDevice {
public:
    // The bytes are referred to, not copied, so data has to outlive this object. busy covers a
    // Deserialize that starts another decode on the same thread: the inner one gets its own
    // QBuffer, and the outer one keeps its position.
    explicit ReadDevice(const char* data, qint64 size)
    {
        thread_local Shared t_shared;
        if (!t_shared.busy) {
            m_shared = &t_shared;
            m_shared->busy = true;
            m_shared->bytes.setRawData(data, uint(size));
            m_device = &m_shared->buffer;
        } else {
            m_ownBytes = QByteArray::fromRawData(data, int(size));
            m_own = std::make_unique<QBuffer>(&m_ownBytes);
            m_device = m_own.get();
        }
        m_device->open(QIODevice::ReadOnly);
    }
    ~ReadDevice()
    {
        m_device->close();
        if (m_shared) {
            m_shared->bytes.clear();
            m_shared->busy = false;
        }
    }
    ReadDevice(const ReadDevice&) = delete;
    ReadDevice& operator=(const ReadDevice&) = delete;
    QBuffer& Device() { return *m_device; }

private:
    struct Shared {
        QByteArray bytes;
        QBuffer buffer{&bytes};
        bool busy = false;
    };
    Shared* m_shared = nullptr;
    // Declared before m_own, so that the QBuffer pointing at it is destroyed first.
    QByteArray m_ownBytes;
    std::unique_ptr<QBuffer> m_own;
    QBuffer* m_device = nullptr;
};

} // namespace

// content is replaced at the start and is null after every failure, so a half-read object never
// reaches the caller.
bool MessageDispatcher::DecodeContent(const std::wstring& className, const char* data, qint64 size,
                                      OwnerPtr<NdbObject>& content, QString* errorText)
{
    content = NdbClassRegistry::Instance().Create(className);
    if (!content)
        return fail(errorText, QStringLiteral("unknown content class \"%1\"").arg(nameOf(className)));
    if (size > qint64(kMaxSharedMemorySize)) {
        content.reset();
        return fail(errorText, QStringLiteral("content of %1 bytes is too large").arg(size));
    }
    // No copy: the stream reads the bytes where they lie (socket buffer or mapping).
    ReadDevice device(data ? data : "", size);
    QBuffer& buffer = device.Device();
    QDataStream in(&buffer);
    in.setVersion(kStreamVersion);
    const bool ok = content->Deserialize(in);
    if (!ok || in.status() != QDataStream::Ok) {
        content.reset();
        return fail(errorText, QStringLiteral("payload is not a valid \"%1\"").arg(nameOf(className)));
    }
    // The object has to use up the bytes exactly: one that reads 96 of 100 is refused with 4 left
    // over.
    if (!in.atEnd()) {
        const qint64 left = buffer.size() - buffer.pos();
        content.reset();
        return fail(errorText, QStringLiteral("payload of \"%1\" has %2 bytes left over").arg(nameOf(className)).arg(left));
    }
    return true;
}

// QDataStream writes the name as a 4-byte length and two bytes per UTF-16 unit, then the size in 8
// bytes. A name of 10 characters gives 4 + 20 + 8 = 32 bytes, or 36 with the kept word.
QByteArray MessageDispatcher::SharedMemoryDescriptor(const QString& name, std::uint64_t size, bool kept)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << name << quint64(size);
    if (kept)
        out << quint32(1);
    return payload;
}

// size and kept are written only on success, but name may have been overwritten when this returns
// false.
bool MessageDispatcher::ParseSharedMemoryDescriptor(const QByteArray& payload, QString& name, std::uint64_t& size,
                                                    bool* kept)
{
    // A name is short; refuse a descriptor that would make QDataStream build a long string.
    if (payload.size() > 512)
        return false;
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    quint64 announced = 0;
    in >> name >> announced;
    quint32 keptWord = 0;
    // A segment that is not kept is marked by leaving the word out, so a 0 is refused like any
    // other value but 1. Fewer than four remaining bytes read as 0 and are refused here too.
    if (in.status() == QDataStream::Ok && !in.atEnd()) {
        in >> keptWord;
        if (keptWord != 1)
            return false;
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return false;
    size = announced;
    if (kept)
        *kept = keptWord == 1;
    return true;
}

bool MessageDispatcher::Decode(const FrameHeader& header, const QByteArray& payload, ChannelMessage& message,
                               QString* errorText, std::shared_ptr<SharedMemorySegment>* held)
{
    // Whatever this frame is, the receiver holds no earlier segment past it unless it names it.
    std::shared_ptr<SharedMemorySegment> earlier;
    if (held)
        earlier.swap(*held);
    message.functionType = header.functionType;
    message.operationType = header.operationType;
    message.content.reset();
    if (header.className.empty())
        return true;
    if (!header.UsesSharedMemory()) {
        // A large content is decoded into pages kept from the last one, as a shared-memory one
        // is; its payload is heap as well, freed with it.
        if (payload.size() >= int(kTrailerFrom))
            SharedMemorySegment::KeepMemoryForContentsOf(2 * std::uint64_t(payload.size()));
        return DecodeContent(header.className, payload.constData(), payload.size(), message.content, errorText);
    }

    QString name;
    std::uint64_t size = 0;
    bool kept = false;
    if (!ParseSharedMemoryDescriptor(payload, name, size, &kept))
        return fail(errorText, QStringLiteral("malformed shared-memory descriptor"));
    if (size > kMaxSharedMemorySize)
        return fail(errorText, QStringLiteral("shared-memory content of %1 bytes is larger than the cap of %2 bytes")
                                   .arg(size)
                                   .arg(kMaxSharedMemorySize));
    if (!SharedMemorySegment::IsValidName(name))
        return fail(errorText, QStringLiteral("\"%1\" is not a channel shared-memory name").arg(name.left(80)));
    QString why;
    std::shared_ptr<SharedMemorySegment> segment;
    if (earlier && earlier->Name() == name) {
        // The sender wrote this content into the segment held from its last one, which it
        // does only once told that the last one has been decoded.
        if (!earlier->Recheck(size, &why))
            return fail(errorText, why);
        segment = std::move(earlier);
    } else {
        segment = SharedMemorySegment::OpenAndUnlink(name, size, &why);
        if (!segment)
            return fail(errorText, why);
    }
    message.segment = segment;
    SharedMemorySegment::KeepMemoryForContentsOf(size);
    const bool decoded = DecodeContent(header.className, segment->Data(), qint64(segment->Size()), message.content, errorText);
    if (segment->ReadFault()) {
        message.content.reset();
        message.segment.reset();
        return fail(errorText, QStringLiteral("the shared-memory segment %1 was cut short by its sender while it was read")
                                   .arg(name));
    }
    if (!decoded)
        return false;
    if (held && kept)
        *held = std::move(segment);
    return true;
}

// A null handler removes the entry. The old handler is moved out first, so its destructor runs
// when the map is already in its new state, even if it calls back into this object.
void MessageDispatcher::Register(std::int32_t functionType, OwnerPtr<IProcessServerEventHandle> handler)
{
    std::shared_ptr<IProcessServerEventHandle> shared(std::move(handler));
    std::shared_ptr<IProcessServerEventHandle> previous;
    auto it = m_handlers.find(functionType);
    if (it != m_handlers.end())
        previous = std::move(it->second);
    if (shared)
        m_handlers[functionType] = std::move(shared);
    else
        m_handlers.erase(functionType);
    // previous is destroyed here, outside the map, unless a running call still holds it.
}

IProcessServerEventHandle* MessageDispatcher::Handler(std::int32_t functionType) const
{
    auto it = m_handlers.find(functionType);
    return it == m_handlers.end() ? nullptr : it->second.get();
}

// The swap empties the map before the first handler is destroyed, so a destructor that looks one
// up here finds none.
void MessageDispatcher::Clear()
{
    std::map<std::int32_t, std::shared_ptr<IProcessServerEventHandle>> old;
    old.swap(m_handlers);
}

bool MessageDispatcher::Dispatch(ChannelMessage message, QString* errorText)
{
    auto it = m_handlers.find(message.functionType);
    if (it == m_handlers.end())
        return fail(errorText, QStringLiteral("no handler for function type %1 (operation %2)")
                                   .arg(message.functionType)
                                   .arg(message.operationType));
    // A copy of the pointer, because On may change the map. The iterator may be invalid after the
    // call for the same reason and is not used again.
    const std::shared_ptr<IProcessServerEventHandle> keep = it->second;
    keep->On(static_cast<OperationType>(message.operationType), std::move(message.content));
    message.segment.reset();
    return true;
}

} // namespace qolt::channel
