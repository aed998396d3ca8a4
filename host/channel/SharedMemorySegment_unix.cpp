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

// Stream writes below this size are gathered; larger ones go to the kernel as they are.
constexpr int kGatherSize = 256 * 1024;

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
        return m_segment->Append(data, std::uint64_t(len)) ? len : -1;
    }

private:
    SharedMemorySegment* m_segment;
};

SharedMemorySegment::~SharedMemorySegment()
{
    m_writer.reset();
    if (m_data && m_size)
        ::munmap(m_data, m_size);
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
    segment->m_capacity = capacity;
    segment->m_buffer.reserve(kGatherSize);
    return segment;
}

bool SharedMemorySegment::Append(const char* data, std::uint64_t size)
{
    if (m_failed || m_fd < 0 || m_size + std::uint64_t(m_buffer.size()) + size > m_capacity) {
        m_failed = true;
        return false;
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
    const QByteArray pending = m_buffer;
    m_buffer.clear();
    qint64 done = 0;
    while (done < pending.size()) {
        const ssize_t n = ::pwrite(m_fd, pending.constData() + done, size_t(pending.size() - done), off_t(m_size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        done += n;
        m_size += std::uint64_t(n);
    }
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
    const bool ok = !m_failed && Flush();
    const int error = errno;
    ::close(m_fd);
    m_fd = -1;
    if (!ok)
        return fail(errorText, QStringLiteral("cannot write the shared-memory segment %1: %2").arg(m_name, errnoText(error)));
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
    return segment;
}

} // namespace qolt::channel
