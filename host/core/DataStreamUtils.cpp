// qolt::DataStreamUtils: the checked stream reads and writes of messages and graphics.
#include "qolt/DataStreamUtils.h"

#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QtEndian>
#include <climits>
#include <cstring>

namespace qolt {

namespace {

// Reads one number of the stream's type Wire into value; false, with value untouched, when the
// stream failed.
template <typename Wire, typename T>
bool ReadAs(QDataStream& in, T& value)
{
    Wire v = 0;
    in >> v;
    if (in.status() != QDataStream::Ok)
        return false;
    value = T(v);
    return true;
}

} // namespace

qint64 DataStreamUtils::RemainingBytes(QDataStream& in)
{
    QIODevice* device = in.device();
    return device ? device->bytesAvailable() : 0;
}

bool DataStreamUtils::CountFits(QDataStream& in, quint64 count, quint64 minBytesPerItem)
{
    const qint64 left = RemainingBytes(in);
    if (left < 0)
        return false;
    if (minBytesPerItem == 0)
        return true;
    return count <= quint64(left) / minBytesPerItem;
}

namespace {

// Strings are converted between wide characters (one code point each) and UTF-8 directly when
// every character is one that converts the same both ways without a question: a scalar value
// other than NUL. Anything else (a surrogate, a value past U+10FFFF, NUL, bytes that are not
// well-formed UTF-8, a leading byte order mark) goes through QString as it always has, which replaces or
// cuts what it must, so the bytes written and the strings read stay those of QString.
constexpr std::size_t kInlineBytes = 256;

bool plainScalar(std::uint32_t c)
{
    return c != 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
}

// UTF-8 of text into out (room for 4 bytes per character); the byte count, or -1 when a
// character is not plain.
qint64 toUtf8(const std::wstring& text, char* out)
{
    if (!text.empty() && text[0] == wchar_t(0xfeff))
        return -1; // QString drops a leading byte order mark
    unsigned char* p = reinterpret_cast<unsigned char*>(out);
    for (wchar_t w : text) {
        const std::uint32_t c = std::uint32_t(w);
        if (c < 0x80 && c != 0) {
            *p++ = static_cast<unsigned char>(c);
        } else if (!plainScalar(c)) {
            return -1;
        } else if (c < 0x800) {
            *p++ = static_cast<unsigned char>(0xc0 | (c >> 6));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            *p++ = static_cast<unsigned char>(0xe0 | (c >> 12));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
        } else {
            *p++ = static_cast<unsigned char>(0xf0 | (c >> 18));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3f));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
        }
    }
    return qint64(p - reinterpret_cast<unsigned char*>(out));
}

// The code points of well-formed UTF-8 of plain characters, without a leading byte order mark;
// false (text unspecified) for anything else.
bool fromUtf8(const char* bytes, qint64 size, std::wstring& text)
{
    if (size >= 3 && std::memcmp(bytes, "\xef\xbb\xbf", 3) == 0)
        return false;
    text.resize(std::size_t(size)); // never more characters than bytes
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + size;
    std::size_t n = 0;
    auto continuation = [&](int k) { return p + k < end && (p[k] & 0xc0) == 0x80; };
    while (p < end) {
        const unsigned char b = *p;
        std::uint32_t c;
        if (b < 0x80) {
            c = b;
            p += 1;
        } else if (b >= 0xc2 && b < 0xe0 && continuation(1)) {
            c = (std::uint32_t(b & 0x1f) << 6) | (p[1] & 0x3f);
            p += 2;
        } else if (b >= 0xe0 && b < 0xf0 && continuation(1) && continuation(2)) {
            c = (std::uint32_t(b & 0x0f) << 12) | (std::uint32_t(p[1] & 0x3f) << 6) | (p[2] & 0x3f);
            if (c < 0x800)
                return false; // overlong
            p += 3;
        } else if (b >= 0xf0 && b < 0xf5 && continuation(1) && continuation(2) && continuation(3)) {
            c = (std::uint32_t(b & 0x07) << 18) | (std::uint32_t(p[1] & 0x3f) << 12) | (std::uint32_t(p[2] & 0x3f) << 6)
                | (p[3] & 0x3f);
            if (c < 0x10000)
                return false; // overlong
            p += 4;
        } else {
            return false;
        }
        if (!plainScalar(c))
            return false;
        text[n++] = wchar_t(c);
    }
    text.resize(n);
    return true;
}

} // namespace

void DataStreamUtils::WriteString(QDataStream& out, const std::wstring& text)
{
    // The count and the bytes go to the device in one write, the count in the stream's order.
    char inlineBytes[4 + kInlineBytes];
    QByteArray heapBytes;
    char* bytes = inlineBytes;
    const std::size_t room = text.size() * 4;
    qint64 size = -1;
    if (room <= kInlineBytes) {
        size = toUtf8(text, inlineBytes + 4);
    } else if (room <= std::size_t(INT_MAX) - 4) {
        heapBytes.resize(int(4 + room));
        bytes = heapBytes.data();
        size = toUtf8(text, bytes + 4);
    }
    if (size < 0) {
        const QByteArray utf8 = QString::fromStdWString(text).toUtf8();
        heapBytes.resize(4 + utf8.size());
        bytes = heapBytes.data();
        std::memcpy(bytes + 4, utf8.constData(), size_t(utf8.size()));
        size = utf8.size();
    }
    if (out.byteOrder() == QDataStream::BigEndian)
        qToBigEndian<quint32>(quint32(size), bytes);
    else
        qToLittleEndian<quint32>(quint32(size), bytes);
    out.writeRawData(bytes, int(4 + size));
}

bool DataStreamUtils::ReadString(QDataStream& in, std::wstring& text)
{
    quint32 size = 0;
    in >> size;
    if (in.status() != QDataStream::Ok || !CountFits(in, size, 1))
        return false;
    char inlineBytes[kInlineBytes];
    QByteArray heapBytes;
    char* bytes = inlineBytes;
    if (size > kInlineBytes) {
        heapBytes.resize(int(size));
        bytes = heapBytes.data();
    }
    if (in.readRawData(bytes, int(size)) != int(size))
        return false;
    if (!fromUtf8(bytes, size, text))
        text = QString::fromUtf8(QByteArray::fromRawData(bytes, int(size))).toStdWString();
    return true;
}

void DataStreamUtils::WriteBool(QDataStream& out, bool value)
{
    out << quint8(value ? 1 : 0);
}

bool DataStreamUtils::ReadBool(QDataStream& in, bool& value)
{
    quint8 v = 0;
    in >> v;
    if (in.status() != QDataStream::Ok || v > 1)
        return false;
    value = v == 1;
    return true;
}

void DataStreamUtils::WriteInt32(QDataStream& out, std::int32_t value)
{
    out << qint32(value);
}

bool DataStreamUtils::ReadInt32(QDataStream& in, std::int32_t& value)
{
    return ReadAs<qint32>(in, value);
}

void DataStreamUtils::WriteUInt16(QDataStream& out, std::uint16_t value)
{
    out << quint16(value);
}

bool DataStreamUtils::ReadUInt16(QDataStream& in, std::uint16_t& value)
{
    return ReadAs<quint16>(in, value);
}

void DataStreamUtils::WriteUInt32(QDataStream& out, std::uint32_t value)
{
    out << quint32(value);
}

bool DataStreamUtils::ReadUInt32(QDataStream& in, std::uint32_t& value)
{
    return ReadAs<quint32>(in, value);
}

void DataStreamUtils::WriteDouble(QDataStream& out, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out << bits;
}

bool DataStreamUtils::ReadDouble(QDataStream& in, double& value)
{
    quint64 bits = 0;
    in >> bits;
    if (in.status() != QDataStream::Ok)
        return false;
    std::memcpy(&value, &bits, sizeof bits);
    return true;
}

void DataStreamUtils::WriteVector3d(QDataStream& out, const Vector3d& value)
{
    WriteDouble(out, value.X());
    WriteDouble(out, value.Y());
    WriteDouble(out, value.Z());
}

bool DataStreamUtils::ReadVector3d(QDataStream& in, Vector3d& value)
{
    double x = 0, y = 0, z = 0;
    if (!ReadDouble(in, x) || !ReadDouble(in, y) || !ReadDouble(in, z))
        return false;
    value.Set(x, y, z);
    return true;
}

void DataStreamUtils::WriteElementId(QDataStream& out, const ElementId& id)
{
    out << qint64(id.AsInt64());
}

bool DataStreamUtils::ReadElementId(QDataStream& in, ElementId& id)
{
    return ReadAs<qint64>(in, id);
}

void DataStreamUtils::WriteGuid(QDataStream& out, const Guid& guid)
{
    out << quint32(guid.Data1) << quint16(guid.Data2) << quint16(guid.Data3);
    out.writeRawData(reinterpret_cast<const char*>(guid.Data4.data()), int(guid.Data4.size()));
}

bool DataStreamUtils::ReadGuid(QDataStream& in, Guid& guid)
{
    quint32 d1 = 0;
    quint16 d2 = 0, d3 = 0;
    in >> d1 >> d2 >> d3;
    Guid g;
    if (in.status() != QDataStream::Ok
        || in.readRawData(reinterpret_cast<char*>(g.Data4.data()), int(g.Data4.size())) != int(g.Data4.size()))
        return false;
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    guid = g;
    return true;
}

void DataStreamUtils::WriteUniIdentity(QDataStream& out, const UniIdentity& id)
{
    WriteGuid(out, id.GetGuid());
    WriteString(out, id.GetName());
}

bool DataStreamUtils::ReadUniIdentity(QDataStream& in, UniIdentity& id)
{
    Guid guid;
    std::wstring name;
    if (!ReadGuid(in, guid) || !ReadString(in, name))
        return false;
    id = UniIdentity(guid, name);
    return true;
}

} // namespace qolt
