// Writing element state as CBOR straight into bytes.
#include "CborWriter.h"

#include "core/CborValues.h"

#include <cstring>

namespace qolt::model_detail {

namespace {

// The head's bytes at out (9 at most); answers how many.
int EncodeHead(char* out, int major, quint64 value)
{
    const char m = char(major << 5);
    if (value < 24) {
        out[0] = char(m | char(value));
        return 1;
    }
    const int bytes = value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffffffffULL ? 4 : 8;
    out[0] = char(m | char(bytes == 1 ? 24 : bytes == 2 ? 25 : bytes == 4 ? 26 : 27));
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[1 + i] = char(value & 0xff);
    return 1 + bytes;
}

int EncodeDouble(char* out, double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    out[0] = char(0xfb);
    for (int i = 8; i >= 1; --i, bits >>= 8)
        out[i] = char(bits & 0xff);
    return 9;
}

// Short pieces are put together on the stack and appended at once: an append costs far more
// than the few bytes it copies.
constexpr std::size_t kStaged = 64;

} // namespace

void CborWriter::Head(int major, quint64 value)
{
    char head[9];
    m_bytes.append(head, EncodeHead(head, major, value));
}

void CborWriter::Int(qint64 v)
{
    // CBOR stores a negative v as -1 - v, so -10 becomes major type 1 with the value 9; this
    // cannot overflow, even for the smallest qint64.
    if (v >= 0)
        Head(0, quint64(v));
    else
        Head(1, quint64(-1 - v));
}

void CborWriter::Double(double d)
{
    char out[9];
    m_bytes.append(out, EncodeDouble(out, d));
}

void CborWriter::Bytes(const void* data, qint64 size)
{
    Head(2, quint64(size));
    m_bytes.append(static_cast<const char*>(data), int(size));
}

void CborWriter::Key(const char* ascii)
{
    const auto n = std::strlen(ascii);
    if (n + 9 > kStaged) {
        Head(3, n);
        m_bytes.append(ascii, int(n));
        return;
    }
    char staged[kStaged];
    const int head = EncodeHead(staged, 3, n);
    std::memcpy(staged + head, ascii, n);
    m_bytes.append(staged, head + int(n));
}

void CborWriter::Text(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    Head(3, quint64(utf8.size()));
    m_bytes.append(utf8);
}

namespace {

// A text of Unicode scalar values (wchar_t holding UTF-32) as UTF-8 at out, after its head:
// the bytes QString's conversion gives. Answers how many, or 0 for a text that is too long for
// the stage or holds anything else (surrogates, values beyond U+10FFFF), which QString converts.
constexpr std::size_t kStagedText = 512;

int StageUtf8(char* out, const std::wstring& text)
{
    if (sizeof(wchar_t) != 4 || text.size() * 4 + 9 > kStagedText)
        return 0;
    char utf8[kStagedText];
    int n = 0;
    for (const wchar_t wc : text) {
        const quint32 c = quint32(wc);
        if (c < 0x80) {
            utf8[n++] = char(c);
        } else if (c < 0x800) {
            utf8[n++] = char(0xc0 | (c >> 6));
            utf8[n++] = char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            if (c >= 0xd800 && c < 0xe000)
                return 0;
            utf8[n++] = char(0xe0 | (c >> 12));
            utf8[n++] = char(0x80 | ((c >> 6) & 0x3f));
            utf8[n++] = char(0x80 | (c & 0x3f));
        } else if (c <= 0x10ffff) {
            utf8[n++] = char(0xf0 | (c >> 18));
            utf8[n++] = char(0x80 | ((c >> 12) & 0x3f));
            utf8[n++] = char(0x80 | ((c >> 6) & 0x3f));
            utf8[n++] = char(0x80 | (c & 0x3f));
        } else {
            return 0;
        }
    }
    const int head = EncodeHead(out, 3, quint64(n));
    std::memcpy(out + head, utf8, std::size_t(n));
    return head + n;
}

} // namespace

void CborWriter::Text(const std::wstring& text)
{
    char staged[kStagedText];
    if (const int size = StageUtf8(staged, text)) {
        m_bytes.append(staged, size);
        return;
    }
    Text(QString::fromStdWString(text));
}

void CborWriter::Vec(const Vector3d& v)
{
    char staged[28];
    staged[0] = char(0x83); // an array of three
    EncodeDouble(staged + 1, v.X());
    EncodeDouble(staged + 10, v.Y());
    EncodeDouble(staged + 19, v.Z());
    m_bytes.append(staged, 28);
}

void CborWriter::Uid(const UniIdentity& uid)
{
    // The same GUID and name always encode alike.
    for (const RecentIdentity& recent : m_recent) {
        const std::wstring& name = recent.uid.GetName();
        if (!recent.bytes.isEmpty() && recent.uid.GetGuid() == uid.GetGuid()
            && (&name == &uid.GetName() || name == uid.GetName())) {
            m_bytes.append(recent.bytes);
            return;
        }
    }
    RecentIdentity& slot = m_recent[m_nextRecent];
    m_nextRecent = (m_nextRecent + 1) % 4;
    slot.uid = uid;
    slot.bytes = cbor::EncodeUniIdentity(uid);
    m_bytes.append(slot.bytes);
}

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
    // From 24 pairs on the head is longer (24 gives 0xb8 0x18), so the pairs already written shift
    // to make room.
    m_bytes.replace(start, 1, head);
}

} // namespace qolt::model_detail
