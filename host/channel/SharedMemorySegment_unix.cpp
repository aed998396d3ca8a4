#include "channel/SharedMemorySegment.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qolt::channel {

namespace {

// Pages are reserved (and pre-faulted) in steps of this size while the writer advances.
constexpr std::uint64_t kReserveStep = 16ull * 1024ull * 1024ull;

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

} // namespace

class SharedMemorySegment::WriteDevice : public QIODevice {
public:
    explicit WriteDevice(SharedMemorySegment* segment) : m_segment(segment) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        const std::uint64_t end = m_segment->m_size + std::uint64_t(len);
        if (end > m_segment->m_reserved && !m_segment->Reserve(end))
            return -1;
        std::memcpy(m_segment->m_data + m_segment->m_size, data, size_t(len));
        m_segment->m_size = end;
        return len;
    }

private:
    SharedMemorySegment* m_segment;
};

SharedMemorySegment::~SharedMemorySegment()
{
    m_writer.reset();
    if (m_data && m_mapped)
        ::munmap(m_data, m_mapped);
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SharedMemorySegment::FilePrefixOfProcess(qint64 pid)
{
    return QStringLiteral("corvid-%1-").arg(pid);
}

bool SharedMemorySegment::IsValidName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^/corvid-[0-9]{1,10}-[0-9a-f]{32}$"));
    return pattern.match(name).hasMatch();
}

bool SharedMemorySegment::Unlink(const QString& name)
{
    return ::shm_unlink(QFile::encodeName(name).constData()) == 0;
}

OwnerPtr<SharedMemorySegment> SharedMemorySegment::Create(std::uint64_t capacity, QString* errorText)
{
    OwnerPtr<SharedMemorySegment> segment(new SharedMemorySegment());
    for (int attempt = 0; attempt < 4 && segment->m_fd < 0; ++attempt) {
        segment->m_name = randomName();
        segment->m_fd = ::shm_open(QFile::encodeName(segment->m_name).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (segment->m_fd < 0 && errno != EEXIST)
            break;
    }
    if (segment->m_fd < 0) {
        fail(errorText, QStringLiteral("cannot create a shared-memory segment: %1").arg(errnoText(errno)));
        return nullptr;
    }
    // The umask may have narrowed the mode, never widened it; make it exactly 0600 anyway.
    ::fchmod(segment->m_fd, 0600);
    void* address = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, segment->m_fd, 0);
    if (address == MAP_FAILED) {
        const int error = errno;
        Unlink(segment->m_name);
        fail(errorText, QStringLiteral("cannot map a shared-memory segment of %1 bytes: %2").arg(capacity).arg(errnoText(error)));
        return nullptr;
    }
    segment->m_data = static_cast<char*>(address);
    segment->m_mapped = capacity;
    return segment;
}

bool SharedMemorySegment::Reserve(std::uint64_t end)
{
    if (end > m_mapped)
        return false;
    std::uint64_t target = ((end + kReserveStep - 1) / kReserveStep) * kReserveStep;
    if (target > m_mapped)
        target = m_mapped;
    // posix_fallocate instead of a plain ftruncate: on a full /dev/shm it fails here with
    // ENOSPC, where touching pages of a merely truncated object would raise SIGBUS.
    if (::posix_fallocate(m_fd, off_t(m_reserved), off_t(target - m_reserved)) != 0)
        return false;
#ifdef MADV_POPULATE_WRITE
    // One call instead of a page fault per page; older kernels refuse it, which costs only speed.
    ::madvise(m_data + m_reserved, size_t(target - m_reserved), MADV_POPULATE_WRITE);
#endif
    m_reserved = target;
    return true;
}

QIODevice* SharedMemorySegment::Writer()
{
    if (!m_writer && m_data)
        m_writer.reset(new WriteDevice(this));
    return m_writer.get();
}

bool SharedMemorySegment::Seal(QString* errorText)
{
    m_writer.reset();
    if (m_fd < 0)
        return fail(errorText, QStringLiteral("the shared-memory segment is closed"));
    if (m_data && m_mapped)
        ::munmap(m_data, m_mapped);
    m_data = nullptr;
    m_mapped = 0;
    const bool ok = ::ftruncate(m_fd, off_t(m_size)) == 0;
    const int error = errno;
    ::close(m_fd);
    m_fd = -1;
    if (!ok)
        return fail(errorText, QStringLiteral("cannot size the shared-memory segment %1: %2").arg(m_name, errnoText(error)));
    return true;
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
    if (size == 0)
        return segment;
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (address == MAP_FAILED) {
        fail(errorText, QStringLiteral("cannot map the shared-memory segment %1: %2").arg(name, errnoText(errno)));
        return nullptr;
    }
    segment->m_data = static_cast<char*>(address);
    segment->m_mapped = size;
    return segment;
}

} // namespace qolt::channel
