// The envelope of project and family files: checking, wrapping and unwrapping.
#include "FileEnvelope.h"

#include "core/AtomicFile.h"
#include "core/Digest.h"
#include "qolt/TranslatorManager.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QFile>
#include <QFileInfo>

namespace qolt::model_detail {

namespace {

const QLatin1String kFormat("format");
const QLatin1String kVersion("version");
const QLatin1String kSha("sha256");
const QLatin1String kContent("content");

// One item and everything inside it, read without keeping anything. See CheckCborSizes.
// Recursive, hence the depth bound, which also keeps a hostile file from running the stack out.
bool ScanItem(QCborStreamReader& reader, qint64 size, int depth, QString& error)
{
    constexpr int kMaxDepth = 1024; // the nesting QCborValue itself decodes
    auto remaining = [&] { return quint64(size - reader.currentOffset()); };
    if (reader.lastError() != QCborError::NoError)
        return false;
    if (depth > kMaxDepth) {
        error = QStringLiteral("嵌套过深");
        return false;
    }
    if (reader.isString() || reader.isByteArray()) {
        for (;;) {
            const qsizetype chunkSize = reader.currentStringChunkSize(); // -1: an error the read below reports
            if (chunkSize > 0 && quint64(chunkSize) > remaining()) {
                error = QStringLiteral("字符串长度超出数据");
                return false;
            }
            const auto chunk = reader.readStringChunk(nullptr, 0); // skips the chunk
            if (chunk.status == QCborStreamReader::EndOfString)
                return true;
            if (chunk.status != QCborStreamReader::Ok)
                return false;
        }
    }
    if (reader.isArray() || reader.isMap()) {
        if (!reader.enterContainer())
            return false;
        while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
            if (!ScanItem(reader, size, depth + 1, error))
                return false;
        }
        return reader.lastError() == QCborError::NoError && reader.leaveContainer();
    }
    if (reader.isTag()) {
        if (!reader.next())
            return false;
        return ScanItem(reader, size, depth + 1, error);
    }
    return reader.next();
}

// One top-level CBOR item that spans the whole byte array.
bool ParseWhole(const QByteArray& bytes, QCborValue& value, QString& error)
{
    if (!CheckCborSizes(bytes, error))
        return false;
    QCborStreamReader reader(bytes);
    value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError) {
        error = reader.lastError().toString();
        return false;
    }
    if (reader.currentOffset() != bytes.size()) {
        error = QStringLiteral("数据后有多余的字节");
        return false;
    }
    return true;
}

// Steps over the byte string at the reader, reading its chunks the way a decoder would (so the
// same damage is found) without keeping them.
bool SkipByteString(QCborStreamReader& reader)
{
    for (;;) {
        const auto chunk = reader.readStringChunk(nullptr, 0);
        if (chunk.status != QCborStreamReader::Ok)
            return chunk.status == QCborStreamReader::EndOfString;
    }
}

// The byte string at the reader. One of a known length is handed back as a view of `bytes`
// (no copy; valid while bytes is); a chunked one is joined into a new array.
bool ReadByteStringInPlace(QCborStreamReader& reader, const QByteArray& bytes, QByteArray& out)
{
    if (reader.isLengthKnown()) {
        const quint64 length = reader.length();
        if (!SkipByteString(reader))
            return false;
        const qint64 end = reader.currentOffset();
        if (end < 0 || end > bytes.size() || length > quint64(end))
            return false;
        out = QByteArray::fromRawData(bytes.constData() + (end - qint64(length)), int(length));
        return true;
    }
    out.clear();
    auto r = reader.readByteArray();
    while (r.status == QCborStreamReader::Ok) {
        out += r.data;
        r = reader.readByteArray();
    }
    return r.status == QCborStreamReader::EndOfString;
}

// The outer map of a file, streamed to `writer`. Writing to a file device or to an array gives the
// same bytes.
void WriteWrapper(QCborStreamWriter& writer, const char* format, int version, const QByteArray& sha,
                  const QByteArray& content)
{
    writer.startMap(4);
    writer.append(kFormat);
    writer.append(QLatin1String(format));
    writer.append(kVersion);
    writer.append(qint64(version));
    writer.append(kSha);
    writer.append(sha);
    writer.append(kContent);
    writer.append(content);
    writer.endMap();
}

void WriteWrapper(QCborStreamWriter& writer, const char* format, int version, const QByteArray& content)
{
    WriteWrapper(writer, format, version, digest::Sha256(content), content);
}

} // namespace

bool CheckCborSizes(const QByteArray& bytes, QString& error)
{
    QCborStreamReader reader(bytes);
    error.clear();
    while (reader.lastError() == QCborError::NoError && reader.currentOffset() < bytes.size()) {
        if (!ScanItem(reader, bytes.size(), 0, error))
            break;
    }
    if (reader.lastError() != QCborError::NoError && error.isEmpty())
        error = reader.lastError().toString();
    return error.isEmpty();
}

QByteArray WrapFile(const char* format, int version, const QCborMap& body)
{
    return WrapFileContent(format, version, body.toCborValue().toCbor());
}

QByteArray WrapFileContent(const char* format, int version, const QByteArray& content)
{
    QByteArray bytes;
    bytes.reserve(content.size() + 256);
    QCborStreamWriter writer(&bytes);
    WriteWrapper(writer, format, version, content);
    return bytes;
}

QString PeekFormat(const QByteArray& bytes)
{
    // The verdict of decoding the whole file as one value, without copying its body out: the outer
    // map's items are decoded one by one as QCborValue does, its byte strings stepped over.
    QString error;
    if (!CheckCborSizes(bytes, error))
        return {};
    QCborStreamReader reader(bytes);
    if (!reader.isMap() || !reader.enterContainer())
        return {};
    QString format;
    qint64 formatValueAt = -1; // the item after the first "format" key
    for (qint64 item = 0; reader.lastError() == QCborError::NoError && reader.hasNext(); ++item) {
        if (reader.isByteArray()) {
            if (!SkipByteString(reader))
                break;
            continue; // neither a text key nor a format name
        }
        const QCborValue value = QCborValue::fromCbor(reader);
        if (item == formatValueAt)
            format = value.toString();
        else if (formatValueAt < 0 && item % 2 == 0 && value.isString() && value.toString() == kFormat)
            formatValueAt = item + 1;
    }
    if (reader.lastError() == QCborError::NoError)
        reader.leaveContainer();
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != bytes.size())
        return {};
    return format;
}

bool UnwrapFile(const QByteArray& bytes, const std::wstring& path, const char* format, int version,
                QCborMap& body, std::wstring* errorText)
{
    QByteArray content;
    if (!UnwrapFileContent(bytes, path, format, version, content, errorText))
        return false;
    QCborValue inner;
    QString error;
    if (!ParseWhole(content, inner, error) || !inner.isMap()) {
        if (errorText)
            *errorText = W(QStringLiteral("文件已损坏：%1（%2）").arg(Q(path), error.isEmpty() ? QStringLiteral("内容不是映射") : error));
        return false;
    }
    body = inner.toMap();
    return true;
}

bool UnwrapFileContent(const QByteArray& bytes, const std::wstring& path, const char* format, int version,
                       QByteArray& body, std::wstring* errorText)
{
    const QString p = Q(path);
    auto fail = [&](const QString& text) {
        if (errorText)
            *errorText = W(text);
        return false;
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("文件为空：%1").arg(p));

    // The outer map is read as a stream: its small fields as values, the body as one byte string.
    auto damaged = [&](const QString& why) { return fail(QStringLiteral("文件已损坏或不完整：%1（%2）").arg(p, why)); };
    QString sizeError;
    if (!CheckCborSizes(bytes, sizeError))
        return damaged(sizeError);
    QCborStreamReader reader(bytes);
    if (reader.lastError() != QCborError::NoError)
        return damaged(reader.lastError().toString());
    if (!reader.isMap()) {
        QCborValue::fromCbor(reader);
        if (reader.lastError() != QCborError::NoError)
            return damaged(reader.lastError().toString());
        if (reader.currentOffset() != bytes.size())
            return damaged(QStringLiteral("数据后有多余的字节"));
        return fail(QStringLiteral("不是Corvid的文件：%1").arg(p));
    }
    reader.enterContainer();
    QCborMap fields;
    QByteArray content;
    bool hasContent = false;
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        const QCborValue key = QCborValue::fromCbor(reader);
        if (reader.lastError() != QCborError::NoError)
            break;
        if (key.toString() == kContent && reader.isByteArray()) {
            hasContent = ReadByteStringInPlace(reader, bytes, content);
            continue;
        }
        fields.insert(key, QCborValue::fromCbor(reader));
    }
    if (reader.lastError() == QCborError::NoError)
        reader.leaveContainer();
    if (reader.lastError() != QCborError::NoError)
        return damaged(reader.lastError().toString());
    if (reader.currentOffset() != bytes.size())
        return damaged(QStringLiteral("数据后有多余的字节"));

    const QString actualFormat = fields.value(kFormat).toString();
    if (actualFormat != QLatin1String(format)) {
        if (actualFormat.startsWith(QLatin1String("corvid-")))
            return fail(QStringLiteral("文件类型不对：%1（应为%2，实为%3）").arg(p, QLatin1String(format), actualFormat));
        return fail(QStringLiteral("不是Corvid的文件：%1").arg(p));
    }
    const QCborValue v = fields.value(kVersion);
    if (!v.isInteger())
        return fail(QStringLiteral("文件缺少版本号：%1").arg(p));
    if (v.toInteger() != version)
        return fail(QStringLiteral("文件版本%2不受支持（支持的版本为%3）：%1").arg(p).arg(v.toInteger()).arg(version));
    if (!hasContent || content.isEmpty()
        || fields.value(kSha).toByteArray() != digest::Sha256(content))
        return fail(QStringLiteral("文件已损坏：%1（校验和不符）").arg(p));
    body = std::move(content);
    return true;
}

bool OpenFileForReading(const std::wstring& path, QFile& file, std::wstring* errorText)
{
    const QString p = Q(path);
    QFileInfo info(p);
    if (p.isEmpty() || !info.exists()) {
        if (errorText)
            *errorText = W(QStringLiteral("文件不存在：%1").arg(p));
        return false;
    }
    file.setFileName(p);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (errorText)
            *errorText = W(QStringLiteral("无法读取文件：%1（%2）").arg(p, info.isFile() ? file.errorString() : QStringLiteral("不是文件")));
        return false;
    }
    // The size of the open file, before any byte is read: a file beyond the bound is never
    // brought into memory.
    const qint64 size = file.size();
    if (size > kMaxFileSize) {
        if (errorText)
            *errorText = W(Q(TranslatorManager::Get()->Translate(L"corvid", W(QString::fromUtf8(kTooLargeText))))
                               .arg(p)
                               .arg(size)
                               .arg(kMaxFileSize));
        file.close();
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::wstring& path, QByteArray& bytes, std::wstring* errorText)
{
    QFile file;
    if (!OpenFileForReading(path, file, errorText))
        return false;
    const qint64 size = file.size();
    bytes = file.readAll();
    if (bytes.size() != size) {
        if (errorText)
            *errorText = W(QStringLiteral("无法读取文件：%1（%2）").arg(Q(path), file.errorString()));
        bytes.clear();
        return false;
    }
    return true;
}

namespace {

// The writers' reason for refusing a file that reading would refuse as too large.
QString TooLargeToOpen()
{
    return QStringLiteral("文件将超过%1字节，保存后无法再打开").arg(kMaxFileSize);
}

bool WriteFailed(const QString& path, const QString& why, std::wstring* errorText)
{
    if (errorText)
        *errorText = W(QStringLiteral("无法写入文件：%1（%2）").arg(path, why));
    return false;
}

} // namespace

bool WriteWrappedFileAtomically(const std::wstring& path, const char* format, int version, const QByteArray& content,
                                std::wstring* errorText)
{
    const QString p = Q(path);
    AtomicFile file(p);
    if (file.Open()) {
        QCborStreamWriter writer(&file);
        WriteWrapper(writer, format, version, content);
    }
    if (file.Failed() || file.Written() > kMaxFileSize) {
        const QString why = file.Failed() ? file.ErrorText() : TooLargeToOpen();
        file.Discard();
        return WriteFailed(p, why, errorText);
    }
    return file.Commit() || WriteFailed(p, file.ErrorText(), errorText);
}

// Holds the content until it outgrows kBuffer; from then on the save file is open with room
// for the wrapper in front (its length head then takes 4 bytes, as the writer encodes any
// length from 2^16 to 2^32 - 1) and every full buffer is hashed and written behind it.
class WrappedFileWriter::Sink final : public QIODevice {
public:
    static constexpr qint64 kBuffer = 1 << 20;

    Sink(const std::wstring& path, const char* format, int version)
        : m_path(path), m_format(format), m_version(version), m_file(Q(path))
    {
        m_buffer.reserve(int(kBuffer) + 4096); // reserved, so that clearing keeps the storage
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    QByteArray& Buffer() { return m_buffer; }
    void Wrote()
    {
        if (m_buffer.size() >= kBuffer)
            Spill();
    }

    bool Commit(std::wstring* errorText)
    {
        if (!m_streaming)
            return WriteWrappedFileAtomically(m_path, m_format, m_version, m_buffer, errorText);
        Spill();
        m_hash.Wait(); // the file is the helper's until its last piece is written
        if (!m_file.Failed() && qint64(m_prefixSize) + qint64(m_total) > kMaxFileSize) {
            m_file.Discard();
            return WriteFailed(Q(m_path), TooLargeToOpen(), errorText);
        }
        // Within the bound the length head has the 4 bytes reserved for it.
        if (m_file.WriteAt(0, Prefix(m_hash.Result(), m_total)) && m_file.Commit())
            return true;
        m_file.Discard();
        return WriteFailed(Q(m_path), m_file.ErrorText(), errorText);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        m_buffer.append(data, int(size));
        if (m_buffer.size() >= kBuffer)
            Spill();
        return size;
    }

private:
    // The wrapper in front of a content of `size` bytes: WrapFileContent's bytes up to the content.
    QByteArray Prefix(const QByteArray& sha, quint64 size) const
    {
        QByteArray prefix;
        {
            QCborStreamWriter writer(&prefix);
            WriteWrapper(writer, m_format, m_version, sha, QByteArray());
        }
        prefix.chop(1); // the head of the empty content
        prefix.append(char(0x5A));
        for (int shift = 24; shift >= 0; shift -= 8)
            prefix.append(char((size >> shift) & 0xFF));
        return prefix;
    }

    void Spill()
    {
        if (!m_streaming) {
            m_streaming = true;
            const QByteArray room = Prefix(QByteArray(32, '\0'), 0);
            m_prefixSize = room.size();
            if (m_file.Open())
                m_file.write(room);
        }
        // Past the bound nothing more is written: Commit refuses the file anyway. The full buffer
        // is written and hashed behind while the next one fills: the two change places once the
        // piece before is done with, which also makes the file's state current here.
        const qint64 size = m_buffer.size();
        m_hash.Wait();
        if (!m_file.Failed() && size > 0 && qint64(m_total) <= kMaxFileSize) {
            m_hash.Add(m_buffer.constData(), size, [this](const char* data, qint64 n) { m_file.write(data, n); });
            if (m_spare.capacity() < m_buffer.capacity())
                m_spare.reserve(m_buffer.capacity());
            m_buffer.swap(m_spare);
        }
        m_total += quint64(size);
        m_buffer.resize(0);
    }

    std::wstring m_path;
    const char* m_format;
    int m_version;
    AtomicFile m_file;
    QByteArray m_buffer;
    QByteArray m_spare;
    digest::Sha256Behind m_hash; // after the buffers: it is done with them before they go
    bool m_streaming = false;
    int m_prefixSize = 0;
    quint64 m_total = 0;
};

WrappedFileWriter::WrappedFileWriter(const std::wstring& path, const char* format, int version)
    : m_sink(std::make_unique<Sink>(path, format, version))
{
}

WrappedFileWriter::~WrappedFileWriter() = default;

QIODevice* WrappedFileWriter::Content() { return m_sink.get(); }

QByteArray& WrappedFileWriter::Buffer() { return m_sink->Buffer(); }

void WrappedFileWriter::Wrote() { m_sink->Wrote(); }

bool WrappedFileWriter::Commit(std::wstring* errorText) { return m_sink->Commit(errorText); }

bool WriteFileAtomically(const std::wstring& path, const QByteArray& bytes, std::wstring* errorText)
{
    const QString p = Q(path);
    if (bytes.size() > kMaxFileSize)
        return WriteFailed(p, TooLargeToOpen(), errorText);
    QString why;
    return qolt::WriteFileAtomically(p, bytes, &why) || WriteFailed(p, why, errorText);
}

} // namespace qolt::model_detail
