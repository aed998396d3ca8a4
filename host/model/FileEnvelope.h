// The envelope of project and family files: checking, wrapping and unwrapping.
#pragma once
#include "CborReader.h"

#include "core/CborScan.h"
#include "core/Digest.h"

#include <QByteArray>
#include <QCborMap>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <memory>
#include <string>

// The envelope of project and family files (docs/file-format.md): checking, wrapping and
// unwrapping the bytes, and reading and writing whole files.
namespace qolt::model_detail {

// Walks the CBOR items in bytes without decoding them and refuses any string whose declared
// length exceeds the bytes left, or nesting deeper than QCborValue decodes. Qt's decoders
// allocate by the declared length before they find the data missing, so outside bytes pass this
// before they reach QCborValue::fromCbor or readByteArray. Trailing bytes are scanned as further
// items; other malformations are reported as the stream reader finds them (texts for the user).
bool CheckCborSizes(const QByteArray& bytes, QString& error);

// Files: an outer map {"format", "version", "sha256", "content"} whose content is the CBOR of the
// body, so that any damaged byte is found before the body is trusted.
QByteArray WrapFile(const char* format, int version, const QCborMap& body);
QByteArray WrapFileContent(const char* format, int version, const QByteArray& content);
// False with errorText (for the user) when the bytes are not a whole file of `format`/`version`.
bool UnwrapFile(const QByteArray& bytes, const std::wstring& path, const char* format, int version,
                QCborMap& body, std::wstring* errorText);
// The same check, handing back the body's bytes (checksum verified) for a streaming reader. The
// content usually shares the memory of `bytes` rather than copying it: keep bytes alive and
// unchanged while content is in use.
bool UnwrapFileContent(const QByteArray& bytes, const std::wstring& path, const char* format, int version,
                       QByteArray& content, std::wstring* errorText);
// The format name of a file's outer map ("" when the bytes are not one of our files).
QString PeekFormat(const QByteArray& bytes);

// The largest project or family file read (the file as a whole). Reading checks the size before
// it reads a byte; writers refuse to write a file beyond it, which could not be opened again.
constexpr qint64 kMaxFileSize = qint64(1) << 30;
// The text for a file beyond it (%1 path, %2 its size, %3 the bound), translated in context "corvid".
constexpr const char* kTooLargeText = "文件太大，无法打开：%1（%2字节，最多%3字节）";

bool ReadWholeFile(const std::wstring& path, QByteArray& bytes, std::wstring* errorText);
// The checks ReadWholeFile makes before it reads (exists, regular file, readable, within the
// bound); the file left open.
bool OpenFileForReading(const std::wstring& path, QFile& file, std::wstring* errorText);
bool WriteFileAtomically(const std::wstring& path, const QByteArray& bytes, std::wstring* errorText);
// WriteFileAtomically(path, WrapFileContent(format, version, content)), the same bytes streamed
// into the file so that a large content is not copied into a second buffer first.
bool WriteWrappedFileAtomically(const std::wstring& path, const char* format, int version, const QByteArray& content,
                                std::wstring* errorText);

// The content of a file read front to back, one CBOR item at a time: from memory, or from an open
// file a bounded piece at a time, every piece hashed as it is read, so that a large content is
// never held whole.
class ContentStream {
public:
    // The content in memory (kept alive and unchanged by the caller while the stream is in use).
    explicit ContentStream(const QByteArray& content);
    // The `length` bytes of content that start with `first` and go on at the file's position.
    ContentStream(QFile* file, qint64 length, const QByteArray& first);

    // Bytes of the content from the current position to its end.
    qint64 Remaining() const { return m_length - m_consumed; }
    // The head at the current position (not consumed). False at the end or on a failure (Error()).
    bool PeekHead(cbor::Head& head);
    void SkipHead(const cbor::Head& head) { Consume(head.size); }
    // The next whole item, its bytes valid until the next call; containers and tags in it may nest
    // `depth` levels. False on a malformed item or a failed read (Error()).
    bool NextItem(int depth, const char*& data, qint64& length);
    // The bytes from the current position that are in memory, at least `want` of them where the
    // content has that many left (reading on when fewer are there), for a reader that finds an
    // item's end as it reads it; Skip then passes over the item. False on a failed read (Error()).
    bool Ahead(qint64 want, const char*& data, qint64& available);
    void Skip(qint64 length) { Consume(length); }
    const QString& Error() const { return m_error; }

    // Reads (and hashes) what is left of a file's content; its SHA-256 (empty after a failed read).
    QByteArray FinishDigest();

private:
    const char* Data() const { return m_window.constData() + m_pos; }
    qint64 Available() const { return m_window.size() - m_pos; }
    void Consume(qint64 n);
    // At least `need` bytes in the buffer (need <= Remaining()).
    bool Fill(qint64 need);
    bool Fail(const QString& why);

    QFile* m_file = nullptr;
    QByteArray m_window; // the bytes in memory; the whole content when it came from memory
    qint64 m_pos = 0;    // where the current position lies in m_window
    qint64 m_length = 0;
    qint64 m_consumed = 0;
    qint64 m_read = 0; // content bytes taken from the file so far (hashed)
    // Hashes the piece last read while the elements in it are read; the window is changed only
    // once it is done (Fill waits for it).
    digest::Sha256Behind m_hash;
    QString m_error;
};

// A file of WrapFileContent's layout, opened so that its content can be streamed: the envelope
// in front is read and checked, the content then read through Content().
class WrappedFileReader {
public:
    enum class Opened {
        Streamed,   // the file is of `format`/`version` in the writer's layout: read Content()
        ReadWhole,  // anything else: the whole-file reader must decide (and word any error)
        Failed,     // the file cannot be read at all (errorText says why: missing, too large...)
    };
    Opened Open(const std::wstring& path, const char* format, int version, std::wstring* errorText);
    ContentStream& Content() { return *m_content; }
    // Reads what is left of the content: true when its checksum is the one in front of it.
    bool ChecksumMatches();

private:
    QFile m_file;
    QByteArray m_sha;
    std::unique_ptr<ContentStream> m_content;
};

// Writes a file of WrapFileContent's layout, byte for byte, whose content is written piece by
// piece to Content() (a QCborStreamWriter on it, say) and is never held whole: a bounded buffer is
// hashed and written to the save file as it fills, and the checksum and length go in front at
// Commit. A content that never fills the buffer is written as WriteWrappedFileAtomically does.
// Nothing reaches `path` before Commit succeeds.
class WrappedFileWriter {
public:
    WrappedFileWriter(const std::wstring& path, const char* format, int version);
    ~WrappedFileWriter();
    WrappedFileWriter(const WrappedFileWriter&) = delete;
    WrappedFileWriter& operator=(const WrappedFileWriter&) = delete;

    QIODevice* Content();
    // The same buffer for a writer that encodes straight into it: append to Buffer(), and call
    // Wrote() after each piece, which passes the buffer on once it is full.
    QByteArray& Buffer();
    void Wrote();
    // False with errorText (for the user) when the file could not be written.
    bool Commit(std::wstring* errorText);

private:
    class Sink;
    std::unique_ptr<Sink> m_sink;
};

} // namespace qolt::model_detail
