// Shared-memory segments over POSIX shared memory: writing, sealing, mapping and keeping them.
#include "channel/SharedMemorySegment.h"
#include "channel/SharedMemoryBusGuard.h"
#include "channel/SharedMemoryWorkers.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <mutex>
#include <csignal>
#include <thread>
#include <utility>
#include <vector>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qolt::channel {

namespace {

// Stream writes below this size are gathered; larger ones go to the kernel as they are.
constexpr int kGatherSize = 256 * 1024;

// The longest a new segment waits for the pages being made ready for it (256 MiB take about
// 150 ms on a busy machine).
constexpr int kPreparationWaitMs = 1000;

bool fail(QString* errorText, const QString& why)
{
    if (errorText)
        *errorText = why;
    return false;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString randomName()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString hex;
    for (quint32 w : words)
        hex += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return QLatin1Char('/') + SharedMemorySegment::FilePrefixOfProcess(::getpid()) + hex;
}

// A content this large is far larger than the caches: its receiver reads it from memory in any
// case, so the writer's copy goes around the caches (streaming stores) instead of first reading
// every line it overwrites.
constexpr std::uint64_t kStreamFrom = 64ull << 20;
// Writes at least this large are streamed.
constexpr std::uint64_t kStreamPiece = 64u << 10;

// Copies size bytes; with streaming stores where the processor has them. Streamed stores are
// ordered with the others by a fence (Seal) before the segment is handed over.
void streamCopy(char* to, const char* from, std::size_t size)
{
#if defined(__SSE2__)
    std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
    head = std::min(head, size);
    std::memcpy(to, from, head);
    to += head;
    from += head;
    size -= head;
    const std::size_t body = size & ~std::size_t(63);
    for (std::size_t i = 0; i < body; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
    std::memcpy(to + body, from + body, size - body);
#else
    std::memcpy(to, from, size);
#endif
}

// Builds the page tables of a read-only shared mapping in one request. False only when the
// system does not know the request (before Linux 5.14). A request cut short otherwise (an object
// shorter than the mapping, which the reader's guard deals with) leaves the rest to faults.
bool populateForReading(void* address, std::uint64_t size)
{
#ifdef MADV_POPULATE_READ
    return ::madvise(address, size_t(size), MADV_POPULATE_READ) == 0 || errno != EINVAL;
#else
    (void)address;
    (void)size;
    return false;
#endif
}

void streamFence()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace

class SharedMemorySegment::WriteDevice : public QIODevice {
public:
    explicit WriteDevice(SharedMemorySegment* segment) : m_segment(segment) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        return m_segment->Append(data, std::uint64_t(len)) ? len : -1;
    }

private:
    SharedMemorySegment* m_segment;
};

SharedMemorySegment::~SharedMemorySegment()
{
    m_writer.reset();
    if (m_map)
        ::munmap(m_map, m_mapLength);
    unguardMapping(m_guard);
    if (m_data && m_mapped)
        ::munmap(m_data, m_mapped);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SharedMemorySegment::ReadFault() const
{
    return m_guard >= 0 && mappingFaulted(m_guard);
}

QString SharedMemorySegment::FilePrefixOfProcess(qint64 pid)
{
    return QStringLiteral("corvid-%1-").arg(pid);
}

// "/corvid-<pid>-<random>": a pid of 1 to 10 decimal digits, 32 lower-case hexadecimal digits.
// Checked by hand: a pattern would be compiled in every process at start, when the leftovers of
// ended processes are looked for.
bool SharedMemorySegment::IsValidName(const QString& name)
{
    const QLatin1String prefix("/corvid-");
    if (!name.startsWith(prefix))
        return false;
    const int dash = name.indexOf(QLatin1Char('-'), prefix.size());
    const int pidDigits = dash - prefix.size();
    if (dash < 0 || pidDigits < 1 || pidDigits > 10 || name.size() - dash - 1 != 32)
        return false;
    for (int i = prefix.size(); i < dash; ++i)
        if (name.at(i) < QLatin1Char('0') || name.at(i) > QLatin1Char('9'))
            return false;
    for (int i = dash + 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && (c < QLatin1Char('a') || c > QLatin1Char('f')))
            return false;
    }
    return true;
}

bool SharedMemorySegment::Unlink(const QString& name)
{
    return ::shm_unlink(QFile::encodeName(name).constData()) == 0;
}

OwnerPtr<SharedMemorySegment> SharedMemorySegment::Create(std::uint64_t capacity, QString* errorText)
{
    OwnerPtr<SharedMemorySegment> segment(new SharedMemorySegment());
    segment->m_name = randomName();
    // Pages being made ready are waited for: asking the system for as many again meanwhile
    // would cost as much as making them, twice over in memory.
    PreparedSegments::Instance().WaitSettled(kPreparationWaitMs);
    segment->m_fd = PreparedSegments::Instance().Take(&segment->m_reserved, &segment->m_map);
    segment->m_mapLength = segment->m_map ? segment->m_reserved : 0;
    segment->m_fileSize = segment->m_fd >= 0 ? segment->m_reserved : 0;
    if (segment->m_fd < 0)
        segment->m_fd = openUnnamed();
    if (segment->m_fd >= 0) {
        segment->m_unnamed = true;
    } else {
        for (int attempt = 0; attempt < 4 && segment->m_fd < 0; ++attempt) {
            segment->m_name = randomName();
            segment->m_fd =
                ::shm_open(QFile::encodeName(segment->m_name).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (segment->m_fd < 0 && errno != EEXIST)
                break;
        }
        if (segment->m_fd < 0) {
            fail(errorText, QStringLiteral("cannot create a shared-memory segment: %1").arg(errnoText(errno)));
            return nullptr;
        }
        // The umask may have narrowed the mode, never widened it; make it exactly 0600 anyway.
        ::fchmod(segment->m_fd, 0600);
    }
    segment->m_capacity = capacity;
    segment->m_buffer.reserve(kGatherSize);
    return segment;
}

bool SharedMemorySegment::Publish()
{
    // The object gets its name only now, whole. A name that exists already is never taken
    // over: linkat refuses it, and another random name is tried.
    const QByteArray self = QByteArray("/proc/self/fd/") + QByteArray::number(m_fd);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0)
            m_name = randomName();
        const QByteArray path = QByteArray(kShmDir) + QFile::encodeName(m_name);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool SharedMemorySegment::Append(const char* data, std::uint64_t size)
{
    if (m_failed || m_fd < 0 || m_size + std::uint64_t(m_buffer.size()) + size > m_capacity) {
        m_failed = true;
        return false;
    }
    if (m_map && m_buffer.isEmpty() && m_size + size <= m_reserved) {
        // Into the ready pages' mapping, small writes as well: one copy, no system call.
        if (m_reserved >= kStreamFrom && size >= kStreamPiece) {
            streamCopy(m_map + m_size, data, size_t(size));
            m_streamed = true;
        } else {
            std::memcpy(m_map + m_size, data, size_t(size));
        }
        m_size += size;
        return true;
    }
    if (size < std::uint64_t(kGatherSize)) {
        if (m_buffer.size() + int(size) > kGatherSize && !Flush())
            return false;
        m_buffer.append(data, int(size));
        return true;
    }
    if (!Flush())
        return false;
    // pwrite into the object: the kernel fills its pages directly, and a full /dev/shm is an
    // ENOSPC here (a mapping would take SIGBUS instead).
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size_t(qMin<std::uint64_t>(size, 1u << 30)), off_t(m_size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        data += n;
        size -= std::uint64_t(n);
        m_size += std::uint64_t(n);
    }
    return true;
}

bool SharedMemorySegment::Flush()
{
    if (m_buffer.isEmpty())
        return true;
    // Written from the buffer itself, which keeps its capacity for the next writes.
    const QByteArray& pending = m_buffer;
    qint64 done = 0;
    while (done < pending.size()) {
        const ssize_t n = ::pwrite(m_fd, pending.constData() + done, size_t(pending.size() - done), off_t(m_size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failed = true;
            m_buffer.resize(0);
            return false;
        }
        done += n;
        m_size += std::uint64_t(n);
    }
    m_buffer.resize(0);
    return true;
}

QIODevice* SharedMemorySegment::Writer()
{
    if (!m_writer && m_fd >= 0)
        m_writer.reset(new WriteDevice(this));
    return m_writer.get();
}

bool SharedMemorySegment::Seal(QString* errorText)
{
    m_writer.reset();
    if (m_fd < 0)
        return fail(errorText, QStringLiteral("the shared-memory segment is closed"));
    bool ok = !m_failed && Flush();
    if (m_streamed) {
        streamFence();
        m_streamed = false;
    }
    if (m_map && !m_keep) {
        PreparedSegments::Instance().Unmap(m_map, m_mapLength);
        m_map = nullptr;
        m_mapLength = 0;
    }
    // Pages beyond what was written (reserved, or of a longer earlier content) go, so that the
    // object holds exactly the content.
    if (ok && m_fileSize > m_size)
        ok = ::ftruncate(m_fd, off_t(m_size)) == 0;
    m_fileSize = m_size;
    if (ok && m_unnamed && !m_published)
        ok = m_published = Publish();
    const int error = errno;
    if (!ok || !m_keep) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!ok)
        return fail(errorText, QStringLiteral("cannot write the shared-memory segment %1: %2").arg(m_name, errnoText(error)));
    if (m_unnamed && !m_keep)
        PreparedSegments::Instance().Want(m_size);
    return true;
}

bool SharedMemorySegment::Rewind(QString* errorText)
{
    if (m_fd < 0 || !m_keep || m_writer)
        return fail(errorText, QStringLiteral("the shared-memory segment %1 cannot be written again").arg(m_name));
    // The mapping covers the pages the object has; a new content that is longer goes on with
    // pwrite. Mapped again, larger, when the last content outgrew the mapping.
    if (m_fileSize > m_mapLength) {
        if (m_map)
            ::munmap(m_map, m_mapLength);
        m_map = nullptr;
        m_mapLength = 0;
        void* address = ::mmap(nullptr, m_fileSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, 0);
        if (address != MAP_FAILED) {
            m_map = static_cast<char*>(address);
            m_mapLength = m_fileSize;
        }
    }
    m_reserved = m_map ? std::min(m_mapLength, m_fileSize) : 0;
    m_size = 0;
    m_failed = false;
    m_buffer.resize(0);
    return true;
}

std::uint64_t SharedMemorySegment::Park(OwnerPtr<SharedMemorySegment> segment, int connection)
{
    return ParkedSegments::Instance().Park(std::move(segment), connection);
}

OwnerPtr<SharedMemorySegment> SharedMemorySegment::Unpark(std::uint64_t token)
{
    return ParkedSegments::Instance().Unpark(token);
}

void SharedMemorySegment::DropParked(std::uint64_t token)
{
    ParkedSegments::Instance().Drop(token);
}

void SharedMemorySegment::Release(OwnerPtr<SharedMemorySegment> segment)
{
    ParkedSegments::Instance().Release(std::move(segment));
}

void SharedMemorySegment::SetParkMs(int ms)
{
    ParkedSegments::Instance().SetParkMs(ms);
}

void SharedMemorySegment::KeepMemoryForContentsOf(std::uint64_t bytes)
{
#ifdef __GLIBC__
    // A decoded view is many arrays of up to a few MiB. By default the allocator hands the
    // freed heap back to the system, so every view is decoded into new pages; here the arrays
    // come from the heap (up to 32 MiB each, the allocator's own adaptive limit) and as much
    // free heap as two contents of the largest size received is kept for the next.
    static std::mutex mutex;
    static std::uint64_t kept = 0;
    constexpr std::uint64_t kMostKept = 512ull << 20;
    const std::uint64_t want = std::min(kMostKept, 2 * bytes);
    std::lock_guard<std::mutex> lock(mutex);
    if (bytes < (1u << 20) || want <= kept)
        return;
    if (kept == 0)
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, int(want));
    // A thread's heap other than the main one is made of blocks of 64 MiB, and a block that
    // falls free as a whole goes back to the system whatever the trim threshold, unless the
    // padding kept on trimming is larger than the room left in the block before it.
    ::mallopt(M_TOP_PAD, int(want));
    kept = want;
#else
    (void)bytes;
#endif
}

void SharedMemorySegment::PrepareMemoryForContentsOf(std::uint64_t bytes)
{
    bytes = std::min(bytes, PreparedSegments::kMaxPrepared);
    if (bytes < (1u << 20))
        return;
    KeepMemoryForContentsOf(bytes);
    // Pieces of the size of a large mesh array, from this thread's heap, their pages made in one
    // request each, then freed together: the heap keeps them for the decodes on this thread.
    constexpr std::size_t kPiece = 1u << 20;
    std::vector<void*> pieces;
    pieces.reserve(std::size_t(bytes / kPiece) + 1);
    for (std::uint64_t made = 0; made < bytes; made += kPiece) {
        void* piece = std::malloc(kPiece);
        if (!piece)
            break;
        pieces.push_back(piece);
        const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(piece) + 4095) & ~std::uintptr_t(4095);
        const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(piece) + kPiece) & ~std::uintptr_t(4095);
#ifdef MADV_POPULATE_WRITE
        if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0 || errno != EINVAL)
            continue;
#endif
        std::memset(piece, 0, kPiece);
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        std::free(*it);
}

void SharedMemorySegment::PrepareForContentOf(std::uint64_t bytes)
{
    PreparedSegments::Instance().Want(bytes);
}

bool SharedMemorySegment::WaitForPreparedSegment(int ms)
{
    return PreparedSegments::Instance().WaitReady(ms);
}

bool SharedMemorySegment::WaitForPreparation(int ms)
{
    return PreparedSegments::Instance().WaitSettled(ms);
}

OwnerPtr<SharedMemorySegment> SharedMemorySegment::OpenAndUnlink(const QString& name, std::uint64_t size,
                                                                 QString* errorText)
{
    if (!IsValidName(name)) {
        fail(errorText, QStringLiteral("\"%1\" is not a channel shared-memory name").arg(name.left(80)));
        return nullptr;
    }
    const QByteArray encoded = QFile::encodeName(name);
    const int fd = ::shm_open(encoded.constData(), O_RDONLY, 0);
    if (fd < 0) {
        fail(errorText, QStringLiteral("cannot open the shared-memory segment %1: %2").arg(name, errnoText(errno)));
        return nullptr;
    }
    // Picked up: the name goes at once, so the memory is freed however decoding ends.
    ::shm_unlink(encoded.constData());
    OwnerPtr<SharedMemorySegment> segment(new SharedMemorySegment());
    segment->m_name = name;
    segment->m_fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail(errorText, QStringLiteral("cannot inspect the shared-memory segment %1").arg(name));
        return nullptr;
    }
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        fail(errorText, QStringLiteral("the shared-memory segment %1 is not private to this user; refusing it").arg(name));
        return nullptr;
    }
    if (std::uint64_t(st.st_size) != size) {
        fail(errorText, QStringLiteral("the shared-memory segment %1 holds %2 bytes, the frame announced %3")
                            .arg(name)
                            .arg(qint64(st.st_size))
                            .arg(size));
        return nullptr;
    }
    segment->m_size = size;
    if (!segment->MapForReading(errorText))
        return nullptr;
    return segment;
}

bool SharedMemorySegment::Recheck(std::uint64_t size, QString* errorText)
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return fail(errorText, QStringLiteral("cannot inspect the shared-memory segment %1").arg(m_name));
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return fail(errorText, QStringLiteral("the shared-memory segment %1 is not private to this user; refusing it").arg(m_name));
    if (std::uint64_t(st.st_size) != size)
        return fail(errorText, QStringLiteral("the shared-memory segment %1 holds %2 bytes, the frame announced %3")
                                   .arg(m_name)
                                   .arg(qint64(st.st_size))
                                   .arg(size));
    m_size = size;
    return MapForReading(errorText);
}

bool SharedMemorySegment::MapForReading(QString* errorText)
{
    // A mapping that covers the content is kept: its page tables are still there from the
    // last content held in this object.
    if (ReadFault())
        return fail(errorText, QStringLiteral("the shared-memory segment %1 was cut short by its sender before").arg(m_name));
    if (m_size == 0 || m_size <= m_mapped)
        return true;
    unguardMapping(m_guard);
    m_guard = -1;
    if (m_data)
        ::munmap(m_data, m_mapped);
    m_data = nullptr;
    m_mapped = 0;
    // Populated up front: the page tables are built in one go rather than by a fault every few
    // pages as the decoder reads the mapping front to back. Asked for as a read (half the cost
    // of MAP_POPULATE, which prepares a shared mapping page by page); MAP_POPULATE where the
    // system has no such request.
    void* address = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, m_fd, 0);
    if (address == MAP_FAILED)
        return fail(errorText, QStringLiteral("cannot map the shared-memory segment %1: %2").arg(m_name, errnoText(errno)));
    if (!populateForReading(address, m_size)) {
        ::munmap(address, m_size);
        address = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED | MAP_POPULATE, m_fd, 0);
        if (address == MAP_FAILED)
            return fail(errorText,
                        QStringLiteral("cannot map the shared-memory segment %1: %2").arg(m_name, errnoText(errno)));
    }
    m_data = static_cast<char*>(address);
    m_mapped = m_size;
    // Its sender can still cut the object short while it is read.
    m_guard = guardMapping(m_data, m_mapped);
    if (m_guard < 0)
        return fail(errorText, QStringLiteral("too many shared-memory segments are held to read %1").arg(m_name));
    return true;
}

} // namespace qolt::channel