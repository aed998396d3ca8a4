// Writing element state as CBOR straight into bytes.
#include "CborWriter.h"

#include "core/CborValues.h"

#include <cstring>

namespace qolt::model_detail {

void CborWriter::Head(int major, quint64 value)
{
    char head[9];
    int size = 1;
    const char m = char(major << 5);
    if (value < 24) {
        head[0] = char(m | char(value));
    } else {
        const int bytes = value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffffffffULL ? 4 : 8;
        head[0] = char(m | char(bytes == 1 ? 24 : bytes == 2 ? 25 : bytes == 4 ? 26 : 27));
        for (int i = bytes - 1; i >= 0; --i, value >>= 8)
            head[1 + i] = char(value & 0xff);
        size = 1 + bytes;
    }
    m_bytes.append(head, size);
}

void CborWriter::Int(qint64 v)
{
    if (v >= 0)
        Head(0, quint64(v));
    else
        Head(1, quint64(-1 - v));
}

void CborWriter::Double(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    char out[9];
    out[0] = char(0xfb);
    for (int i = 8; i >= 1; --i, bits >>= 8)
        out[i] = char(bits & 0xff);
    m_bytes.append(out, 9);
}

void CborWriter::Bytes(const void* data, qint64 size)
{
    Head(2, quint64(size));
    m_bytes.append(static_cast<const char*>(data), int(size));
}

void CborWriter::Key(const char* ascii)
{
    const auto n = std::strlen(ascii);
    Head(3, n);
    m_bytes.append(ascii, int(n));
}

void CborWriter::Text(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    Head(3, quint64(utf8.size()));
    m_bytes.append(utf8);
}

void CborWriter::Text(const std::wstring& text)
{
    bool ascii = true;
    for (const wchar_t c : text) {
        if (quint32(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii) {
        Text(QString::fromStdWString(text));
        return;
    }
    Head(3, text.size());
    for (const wchar_t c : text)
        m_bytes.append(char(c));
}

void CborWriter::Vec(const Vector3d& v)
{
    Head(4, 3);
    Double(v.X());
    Double(v.Y());
    Double(v.Z());
}

void CborWriter::Uid(const UniIdentity& uid) { m_bytes.append(cbor::EncodeUniIdentity(uid)); }

void CborWriter::Value(const QCborValue& value) { m_bytes.append(QCborValue(value).toCbor()); }

int CborWriter::BeginMap()
{
    m_bytes.append(char(0xa0)); // room for the head of a map of fewer than 24 pairs
    return m_bytes.size() - 1;
}

void CborWriter::EndMap(int start, quint64 pairs)
{
    if (pairs < 24) {
        m_bytes[start] = char(0xa0 | char(pairs));
        return;
    }
    QByteArray head;
    CborWriter(head).Head(5, pairs);
    m_bytes.replace(start, 1, head);
}

} // namespace qolt::model_detail
