#pragma once
#include "CborReader.h"

#include <QByteArray>
#include <QCborMap>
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
bool WriteFileAtomically(const std::wstring& path, const QByteArray& bytes, std::wstring* errorText);
// WriteFileAtomically(path, WrapFileContent(format, version, content)), the same bytes streamed
// into the file so that a large content is not copied into a second buffer first.
bool WriteWrappedFileAtomically(const std::wstring& path, const char* format, int version, const QByteArray& content,
                                std::wstring* errorText);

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
    // False with errorText (for the user) when the file could not be written.
    bool Commit(std::wstring* errorText);

private:
    class Sink;
    std::unique_ptr<Sink> m_sink;
};

} // namespace qolt::model_detail
