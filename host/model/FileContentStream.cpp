// Project contents read front to back a bounded piece at a time, hashed as they are read, and
// the opening of a file whose content is streamed so.
#include "FileEnvelope.h"

#include "core/Digest.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace qolt::model_detail {

namespace {

// The piece of a streamed content read at a time.
constexpr qint64 kReadPiece = qint64(1) << 20;

} // namespace

ContentStream::ContentStream(const QByteArray& content)
    : m_window(content), m_length(content.size()), m_read(content.size())
{
}

ContentStream::ContentStream(QFile* file, qint64 length, const QByteArray& first)
    : m_file(file), m_length(length)
{
    m_window.reserve(int(std::min(length, kReadPiece)));
    m_window = first.left(int(std::min<qint64>(first.size(), length)));
    m_read = m_window.size();
    m_hash.Add(m_window.constData(), m_window.size());
}

void ContentStream::Consume(qint64 n)
{
    m_pos += n;
    m_consumed += n;
}

bool ContentStream::Fail(const QString& why)
{
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

bool ContentStream::Fill(qint64 need)
{
    if (Available() >= need)
        return true;
    if (!m_file || need > Remaining())
        return Fail(QStringLiteral("数据不完整"));
    // What is left of the window moves to the front; the rest of the buffer takes the next piece,
    // or more when one item is larger than a piece.
    const qint64 keep = Available();
    const qint64 want = std::min(std::max(need, kReadPiece), Remaining());
    m_hash.Wait(); // the bytes in the window are about to move
    if (m_pos > 0) {
        std::memmove(m_window.data(), m_window.constData() + m_pos, size_t(keep));
        m_window.resize(int(keep));
        m_pos = 0;
    }
    m_window.resize(int(want));
    qint64 have = keep;
    while (have < want) {
        const qint64 n = m_file->read(m_window.data() + have, want - have);
        if (n <= 0) {
            m_window.resize(int(have));
            return Fail(n < 0 ? m_file->errorString() : QStringLiteral("文件在读取时变短了"));
        }
        have += n;
        m_read += n;
    }
    m_hash.Add(m_window.constData() + keep, have - keep);
    return true;
}

bool ContentStream::PeekHead(cbor::Head& head)
{
    // A head takes 9 bytes at most.
    if (Remaining() == 0 || !Fill(std::min<qint64>(9, Remaining())))
        return Fail(QStringLiteral("数据不完整"));
    switch (cbor::ReadHead(Data(), Available(), head)) {
    case cbor::Scan::Whole:
        return true;
    case cbor::Scan::Malformed:
        return Fail(QStringLiteral("数据格式错误"));
    case cbor::Scan::Short:
        break;
    }
    return Fail(QStringLiteral("数据不完整"));
}

bool ContentStream::NextItem(int depth, const char*& data, qint64& length)
{
    for (;;) {
        switch (cbor::ScanItem(Data(), Available(), Remaining(), depth, length)) {
        case cbor::Scan::Whole:
            data = Data();
            Consume(length);
            return true;
        case cbor::Scan::Malformed:
            return Fail(QStringLiteral("数据格式错误或长度超出数据"));
        case cbor::Scan::Short:
            // Twice what is in memory, so that a long item is scanned again only a few times.
            if (!Fill(std::min(Remaining(), std::max<qint64>(Available() * 2, 4096))))
                return false;
            break;
        }
    }
}

bool ContentStream::Ahead(qint64 want, const char*& data, qint64& available)
{
    if (!Fill(std::min(want, Remaining())))
        return false;
    data = Data();
    available = std::min(Available(), Remaining());
    return true;
}

QByteArray ContentStream::FinishDigest()
{
    if (!m_file)
        return digest::Sha256(m_window);
    // The rest is only hashed: the window keeps one piece at a time.
    while (m_read < m_length) {
        m_hash.Wait();
        m_window.resize(int(std::min(kReadPiece, m_length - m_read)));
        const qint64 n = m_file->read(m_window.data(), m_window.size());
        if (n <= 0)
            return {};
        m_hash.Add(m_window.constData(), n);
        m_read += n;
    }
    m_hash.Wait(); // before the window it may still be hashing goes
    m_window.clear();
    m_pos = 0;
    m_consumed = m_length;
    return m_hash.Result();
}

WrappedFileReader::Opened WrappedFileReader::Open(const std::wstring& path, const char* format, int version,
                                                 std::wstring* errorText)
{
    if (!OpenFileForReading(path, m_file, errorText))
        return Opened::Failed;
    const qint64 size = m_file.size();
    // The writer's envelope is a map of four: format, version, sha256 and the content last, whose
    // end is the file's end. Anything else goes to the whole-file reader.
    QByteArray first(int(std::min(size, kReadPiece)), Qt::Uninitialized);
    qint64 have = 0;
    while (have < first.size()) {
        const qint64 n = m_file.read(first.data() + have, first.size() - have);
        if (n <= 0)
            return Opened::ReadWhole;
        have += n;
    }
    qint64 pos = 0;
    auto head = [&](int major, cbor::Head& h) {
        if (cbor::ReadHead(first.constData() + pos, first.size() - pos, h) != cbor::Scan::Whole || h.major != major
            || h.indefinite)
            return false;
        pos += h.size;
        return true;
    };
    auto text = [&](QByteArray& out) {
        cbor::Head h;
        if (!head(3, h) || h.value > quint64(first.size() - pos))
            return false;
        out = first.mid(int(pos), int(h.value));
        pos += qint64(h.value);
        return true;
    };
    cbor::Head h;
    QByteArray key, formatName;
    if (!head(5, h) || h.value != 4 || !text(key) || key != "format" || !text(formatName) || formatName != format
        || !text(key) || key != "version" || !head(0, h) || h.value != quint64(version) || !text(key) || key != "sha256"
        || !head(2, h) || h.value != quint64(digest::kSize) || first.size() - pos < digest::kSize)
        return Opened::ReadWhole;
    m_sha = first.mid(int(pos), digest::kSize);
    pos += digest::kSize;
    if (!text(key) || key != "content" || !head(2, h) || h.value == 0 || h.value != quint64(size - pos))
        return Opened::ReadWhole;
    m_content = std::make_unique<ContentStream>(&m_file, qint64(h.value), first.mid(int(pos)));
    return Opened::Streamed;
}

bool WrappedFileReader::ChecksumMatches() { return m_content && m_content->FinishDigest() == m_sha; }

} // namespace qolt::model_detail
