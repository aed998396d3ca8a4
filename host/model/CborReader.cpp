// Reading element state from CBOR, straight from the file's bytes.
#include "CborReader.h"

#include "core/CborScan.h"

#include <QHash>
#include <QTextCodec>
#include <QtCore/qfloat16.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qolt::model_detail {

namespace {

// A text item as Qt's decoder reads it: UTF-8 that must be valid, without a byte-order mark at
// its start (Qt's decoder drops one there and keeps any later one); one in chunks goes through
// the decoder itself, and must then be the whole of `size`. `taken` is the item's size.
bool DecodeText(const char* data, qint64 size, QString& out, bool& invalid, qint64& taken)
{
    cbor::Head head;
    // Tells two failures apart: false with invalid set means bad text, false without it means the
    // item is no text or runs past the data.
    invalid = false;
    if (cbor::ReadHead(data, size, head) != cbor::Scan::Whole || head.major != 3)
        return false;
    if (head.indefinite) {
        QCborParserError error;
        const QCborValue v = QCborValue::fromCbor(QByteArray::fromRawData(data, int(size)), &error);
        invalid = error.error != QCborError::NoError;
        out = v.toString();
        taken = size;
        return !invalid;
    }
    // Checked before the length is narrowed to int. The head 0x65, for instance, announces 5 bytes
    // after its own one, so 6 must be there.
    if (head.value > quint64(size - head.size))
        return false;
    const char* text = data + head.size;
    const int n = int(head.value);
    taken = head.size + n;
    // Bytes below 0x80 mean the same in Latin-1 and UTF-8, so plain ASCII text skips the codec.
    int i = 0;
    while (i < n && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    if (i == n) {
        out = QString::fromLatin1(text, n);
        return true;
    }
    static QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state; // drops a leading byte-order mark, as the decoder does
    out = utf8->toUnicode(text, n, &state);
    // A sequence cut off at the end is not an invalid character to the converter but a pending
    // one, so both counts must be zero.
    invalid = state.invalidChars != 0 || state.remainingChars != 0;
    return !invalid;
}

// A negative integer's head as QCborValue keeps it: -1 - n, wrapped to 64 bits.
qint64 NegativeInteger(quint64 n) { return qint64(quint64(0) - (n + 1)); }

// A number item (an integer or a float of any width) as a double, as QCborValue::toDouble gives
// it; `taken` is its size (its head).
bool DecodeNumber(const char* data, qint64 size, double& out, qint64& taken)
{
    cbor::Head head;
    if (cbor::ReadHead(data, size, head) != cbor::Scan::Whole)
        return false;
    taken = head.size;
    const bool small = head.value <= quint64(std::numeric_limits<qint64>::max());
    switch (head.major) {
    case 0:
        out = small ? double(qint64(head.value)) : double(head.value);
        return true;
    case 1:
        // The head value n stands for -1 - n: 0x20 holds 0 and gives -1, 0x29 holds 9 and gives
        // -10.
        out = double(NegativeInteger(head.value));
        return true;
    case 7:
        // Head sizes 3, 5 and 9 are one initial byte plus a half, single or double float; the bits
        // 0x3c00 read as a half give 1.0. Shorter heads of this major type are true, null and the
        // like, which are no numbers.
        if (head.size == 3) {
            const quint16 bits = quint16(head.value);
            qfloat16 half;
            std::memcpy(&half, &bits, sizeof bits);
            out = double(float(half));
            return true;
        }
        if (head.size == 5) {
            const quint32 bits = quint32(head.value);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            out = double(f);
            return true;
        }
        if (head.size == 9) {
            std::memcpy(&out, &head.value, sizeof out);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Undefined is one byte, whatever follows it.
bool IsUndefined(const char* data) { return static_cast<unsigned char>(data[0]) == 0xf7; }

// An empty array or map, the form most lists in elements take, without the decoder.
bool EmptyContainer(const char* data, qint64 size, QCborValue& out)
{
    // Only the one-byte forms 0x80 and 0xa0 are answered here; an empty container of unknown
    // length takes more bytes and goes to the decoder.
    if (size != 1)
        return false;
    const auto byte = static_cast<unsigned char>(data[0]);
    if (byte == 0x80)
        out = QCborArray();
    else if (byte == 0xa0)
        out = QCborMap();
    else
        return false;
    return true;
}

} // namespace

// Reads just the map's head; the fields are indexed later, as they are asked for. The bytes are
// not copied and must outlive the reader.
CborReader::CborReader(const char* data, qint64 size, QString context, int depth)
    : m_encoded(true), m_data(data), m_size(size), m_depth(depth), m_context(std::move(context))
{
    cbor::Head head;
    if (cbor::ReadHead(data, size, head) != cbor::Scan::Whole || head.major != 5) {
        m_done = true; // not a map: no fields (Finish steps over it)
        return;
    }
    m_isMap = true;
    m_pos = head.size;
    m_indefinite = head.indefinite;
    m_pairsLeft = head.value;
    // A pair takes at least two bytes, so a declared count above the size cannot be true. A
    // negative depth means the nesting allowance is used up.
    if (!m_indefinite && (head.value > quint64(size) || depth < 0))
        Broken();
}

// Records damaged data and ends the walk over the map. Lookups are const but can still meet
// damage, hence the cast for Fail. It returns false so that callers can return it directly.
bool CborReader::Broken() const
{
    m_broken = true;
    m_done = true;
    m_open = false;
    const_cast<CborReader*>(this)->Fail(QStringLiteral("数据格式错误或长度超出数据"));
    return false;
}

// For a value whose end is not yet known this is an upper bound, the rest of the data. That is
// enough to read a head without scanning the value first.
qint64 CborReader::Span(const Field& field) const
{
    return field.valueSize >= 0 ? field.valueSize : m_size - (field.value - m_data);
}

// Closes the open value: its size is stored and m_pos moves on to the next key. An index of -1
// marks a value under a non-text key, which has no Field to store it in.
void CborReader::Settle(qint64 size) const
{
    if (m_openIndex >= 0)
        FieldAt(m_openIndex).valueSize = size;
    m_pos += size;
    m_open = false;
}

// Finds the end of a value that no getter has consumed by scanning over it. With nothing open it
// only reports whether the data is still sound.
bool CborReader::SettleOpen() const
{
    if (!m_open)
        return !m_broken;
    qint64 size = 0;
    const qint64 left = m_size - m_pos;
    if (cbor::ScanItem(m_data + m_pos, left, left, m_depth, size) != cbor::Scan::Whole)
        return Broken();
    Settle(size);
    return true;
}

// Indexes the next pair and returns its position, -1 for a key that is not text, or -2 at the end
// or on damage. The previous value is settled first, because m_pos stays at its start while it is
// open.
int CborReader::IndexNext() const
{
    if (!SettleOpen() || m_done)
        return -2;
    const qint64 left = m_size - m_pos;
    if (!m_indefinite && m_pairsLeft == 0) {
        m_done = true;
        return -2;
    }
    if (left < 1)
        return Broken(), -2;
    // 0xff ends a map of unknown length. It is looked for only where a key would begin, so the
    // same byte inside a value does not count.
    if (m_indefinite && static_cast<unsigned char>(m_data[m_pos]) == 0xff) {
        m_pos += 1;
        m_done = true;
        return -2;
    }
    // Only a map of declared length consults this count.
    --m_pairsLeft;
    const char* key = m_data + m_pos;
    cbor::Head keyHead;
    qint64 keySize = 0;
    if (cbor::ReadHead(key, left, keyHead) != cbor::Scan::Whole)
        return Broken(), -2;
    // A key in one piece gives its size in the head, so "guid" takes 1 + 4 = 5 bytes without a
    // scan.
    if (keyHead.major == 3 && !keyHead.indefinite) {
        if (keyHead.value > quint64(left - keyHead.size))
            return Broken(), -2;
        keySize = keyHead.size + qint64(keyHead.value);
    } else if (cbor::ScanItem(key, left, left, m_depth, keySize) != cbor::Scan::Whole) {
        return Broken(), -2;
    }
    m_pos += keySize;
    // At least one byte must follow the key; IsUndefined, Bool and Str read the value's first byte
    // without a check of their own.
    if (m_pos >= m_size)
        return Broken(), -2;
    m_open = true;
    m_openIndex = -1;
    // The value stays open with no index, so the next call still steps over it.
    if (keyHead.major != 3)
        return -1; // fields are looked up by text keys only
    Field field{key + keyHead.size, int(keyHead.value), m_data + m_pos, -1};
    if (keyHead.indefinite) {
        // A key in chunks has no contiguous text in the data, so its joined form is kept in m_keys
        // for the Field to point to.
        m_keys.push_back(QCborValue::fromCbor(QByteArray::fromRawData(key, int(keySize))).toString().toUtf8());
        field.key = m_keys.back().constData();
        field.keySize = m_keys.back().size();
    }
    if (m_count < kInline)
        m_inline[m_count] = field;
    else
        m_more.push_back(field);
    m_openIndex = m_count++;
    return m_openIndex;
}

const CborReader::Field* CborReader::Find(const char* key) const
{
    // Looks through the fields already indexed, then indexes further only until the key turns up.
    // Asking for fields in the order they were written therefore walks the map once, while a
    // missing key walks it to the end.
    const int n = int(std::strlen(key));
    auto matches = [&](const Field& field) { return field.keySize == n && std::memcmp(field.key, key, std::size_t(n)) == 0; };
    for (int i = 0; i < m_count; ++i) {
        if (matches(FieldAt(i)))
            return &FieldAt(i); // the first, as a decoded map answers
    }
    for (int i = IndexNext(); i != -2; i = IndexNext()) {
        if (i >= 0 && matches(FieldAt(i)))
            return &FieldAt(i);
    }
    return nullptr;
}

// Makes valueSize exact. A field without a size can only be the one indexed last, so settling the
// open value settles this field.
bool CborReader::Extent(const Field& field) const { return field.valueSize >= 0 || SettleOpen(); }

// Lets a getter that has worked out the value's size close it without a scan. Reading a settled
// field a second time changes nothing.
void CborReader::Taken(const Field& field, qint64 size) const
{
    if (field.valueSize < 0 && m_open && m_openIndex >= 0 && &FieldAt(m_openIndex) == &field)
        Settle(size);
}

// Returns how many bytes the item takes, so the caller can step past it; 0 stands for an error or
// a reader that works on a decoded map.
qint64 CborReader::Finish()
{
    if (!m_encoded || !Ok())
        return 0;
    if (!m_isMap) {
        qint64 size = 0;
        // m_depth is the nesting left for values inside a map; the item itself lies one level
        // further out.
        if (cbor::ScanItem(m_data, m_size, m_size, m_depth + 1, size) != cbor::Scan::Whole)
            return Broken(), 0;
        return size;
    }
    // Indexing the rest checks the fields nobody asked for and brings m_pos to the end of the map.
    while (IndexNext() != -2) {
    }
    return m_broken ? 0 : m_pos;
}

// Turns a missing field into an error, and treats a value of undefined as missing. After an
// earlier error it returns null and adds nothing.
const CborReader::Field* CborReader::Present(const char* key)
{
    const Field* field = Find(key);
    if (!Ok())
        return nullptr;
    if (!field || IsUndefined(field->value)) {
        Fail(QStringLiteral("缺少字段“%1”").arg(QLatin1String(key)));
        return nullptr;
    }
    return field;
}

QCborValue CborReader::Decode(const Field& field) const
{
    // The decoder is given exactly the value's bytes, so its end must be known first.
    if (!Extent(field))
        return {};
    QCborValue v;
    if (EmptyContainer(field.value, field.valueSize, v))
        return v;
    QCborParserError error;
    v = QCborValue::fromCbor(QByteArray::fromRawData(field.value, int(field.valueSize)), &error);
    if (error.error != QCborError::NoError) {
        const_cast<CborReader*>(this)->Fail(error.errorString());
        return {};
    }
    return v;
}

// The false it returns becomes 0 or 0.0 in the number getters.
bool CborReader::TypeFailed(const char* key)
{
    Fail(QStringLiteral("字段“%1”类型不对").arg(QLatin1String(key)));
    return false;
}

// Hands out a value's raw bytes. The size may reach to the end of the data when the value is still
// open; FieldTaken then tells the reader how much was used.
bool CborReader::EncodedField(const char* key, const char*& data, qint64& size) const
{
    const Field* field = m_encoded ? Find(key) : nullptr;
    if (!field)
        return false;
    data = field->value;
    size = Span(*field);
    return true;
}

void CborReader::FieldTaken(const char* key, qint64 size)
{
    if (const Field* field = m_encoded ? Find(key) : nullptr)
        Taken(*field, size);
}

// A field holding undefined counts as there, so IntOr and its like report an error for it and do
// not fall back.
bool CborReader::Has(const char* key) const { return m_encoded ? Find(key) != nullptr : m_map.contains(QLatin1String(key)); }

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }
std::wstring W(const QString& text) { return text.toStdWString(); }

void CborReader::Fail(const QString& what)
{
    // The first error stays, since later ones may only follow from it.
    if (!m_error.isEmpty())
        return;
    // The number is put into the pattern only when an error is worded, so setting a context for
    // each element costs no formatting.
    const QString context = m_contextNumber >= 0 ? m_context.arg(m_contextNumber) : m_context;
    m_error = context.isEmpty() ? what : context + QLatin1String(": ") + what;
}

void CborReader::SetContext(const QString& pattern, qint64 number)
{
    m_context = pattern;
    m_contextNumber = number;
}

QCborValue CborReader::Get(const char* key, QCborValue::Type type)
{
    if (!Ok())
        return {};
    QCborValue v;
    if (!m_encoded) {
        v = m_map.value(QLatin1String(key));
    } else if (const Field* field = Find(key)) {
        v = Decode(*field);
        if (!Ok())
            return {};
    }
    // A Double may be stored as an integer, and Qt gives true and false separate types, so asking
    // for True accepts both.
    const bool numberOk = type == QCborValue::Double && v.isInteger();
    const bool boolOk = type == QCborValue::True && v.isBool();
    if (v.type() != type && !numberOk && !boolOk) {
        Fail(v.isUndefined() ? QStringLiteral("缺少字段“%1”").arg(QLatin1String(key))
                             : QStringLiteral("字段“%1”类型不对").arg(QLatin1String(key)));
        return {};
    }
    return v;
}

qint64 CborReader::Int(const char* key)
{
    if (!m_encoded)
        return Get(key, QCborValue::Integer).toInteger();
    const Field* field = Ok() ? Present(key) : nullptr;
    if (!field)
        return 0;
    cbor::Head head;
    // Integers above the signed 64-bit maximum are refused, as Get refuses them for a decoded map,
    // where they are doubles.
    if (cbor::ReadHead(field->value, Span(*field), head) != cbor::Scan::Whole || (head.major != 0 && head.major != 1)
        || (head.major == 0 && head.value > quint64(std::numeric_limits<qint64>::max()))) // decoded as a double
        return TypeFailed(key);
    Taken(*field, head.size);
    return head.major == 0 ? qint64(head.value) : NegativeInteger(head.value);
}
qint64 CborReader::IntOr(const char* key, qint64 fallback) { return Has(key) ? Int(key) : fallback; }

double CborReader::Double(const char* key)
{
    if (m_encoded) {
        const Field* field = Ok() ? Present(key) : nullptr;
        double d = 0.0;
        qint64 taken = 0;
        if (!field)
            return 0.0;
        if (!DecodeNumber(field->value, Span(*field), d, taken))
            return TypeFailed(key);
        Taken(*field, taken);
        // NaN and the infinities are well-formed floats but are not accepted as field values.
        if (!std::isfinite(d)) {
            Fail(QStringLiteral("字段“%1”不是有限数").arg(QLatin1String(key)));
            return 0.0;
        }
        return d;
    }
    const QCborValue v = Get(key, QCborValue::Double);
    double d = 0.0;
    if (Ok() && !cbor::ReadNumber(v, d)) {
        Fail(QStringLiteral("字段“%1”不是有限数").arg(QLatin1String(key)));
        return 0.0;
    }
    return d;
}

bool CborReader::Bool(const char* key)
{
    if (!m_encoded)
        return Get(key, QCborValue::True).toBool();
    const Field* field = Ok() ? Present(key) : nullptr;
    if (!field)
        return false;
    const auto byte = static_cast<unsigned char>(field->value[0]);
    // 0xf4 is false and 0xf5 is true; any other first byte is a different type.
    if (byte != 0xf4 && byte != 0xf5)
        return TypeFailed(key);
    Taken(*field, 1);
    return byte == 0xf5;
}
bool CborReader::BoolOr(const char* key, bool fallback) { return Has(key) ? Bool(key) : fallback; }
std::wstring CborReader::Str(const char* key)
{
    if (!m_encoded)
        return W(Get(key, QCborValue::String).toString());
    const Field* field = Ok() ? Present(key) : nullptr;
    // Text in chunks goes to the decoder, which must see its exact bytes.
    if (field && static_cast<unsigned char>(field->value[0]) == 0x7f && !Extent(*field))
        return {};
    if (!field)
        return {};
    QString text;
    bool invalid = false;
    qint64 taken = 0;
    if (!DecodeText(field->value, Span(*field), text, invalid, taken)) {
        if (invalid)
            Fail(QCborError{QCborError::InvalidUtf8String}.toString());
        else
            TypeFailed(key);
        return {};
    }
    Taken(*field, taken);
    return W(text);
}
std::wstring CborReader::StrOr(const char* key, const std::wstring& fallback) { return Has(key) ? Str(key) : fallback; }
ElementId CborReader::Id(const char* key) { return ElementId(Int(key)); }
ElementId CborReader::IdOr(const char* key, const ElementId& fallback) { return Has(key) ? Id(key) : fallback; }
QCborArray CborReader::Array(const char* key) { return Get(key, QCborValue::Array).toArray(); }
QCborArray CborReader::ArrayOr(const char* key) { return Has(key) ? Array(key) : QCborArray(); }
QCborMap CborReader::Map(const char* key) { return Get(key, QCborValue::Map).toMap(); }

// Takes a value of any type but insists that it is there; Peek returns undefined for a missing
// field without an error.
QCborValue CborReader::Value(const char* key)
{
    if (!Ok())
        return {};
    QCborValue v;
    if (!m_encoded)
        v = m_map.value(QLatin1String(key));
    else if (const Field* field = Find(key))
        v = Decode(*field);
    if (Ok() && v.isUndefined())
        Fail(QStringLiteral("缺少字段“%1”").arg(QLatin1String(key)));
    return v;
}

QCborValue CborReader::Peek(const char* key)
{
    if (!Ok())
        return {};
    if (!m_encoded)
        return m_map.value(QLatin1String(key));
    const Field* field = Find(key);
    return field ? Decode(*field) : QCborValue();
}

Vector3d CborReader::Vec(const char* key)
{
    Vector3d v;
    if (!Ok())
        return v;
    if (!m_encoded) {
        if (!cbor::ReadVector(m_map.value(QLatin1String(key)), v))
            Fail(QStringLiteral("字段“%1”不是三维坐标").arg(QLatin1String(key)));
        return v;
    }
    // An array of exactly three finite numbers.
    const Field* field = Find(key);
    cbor::Head head;
    const bool array = field && cbor::ReadHead(field->value, Span(*field), head) == cbor::Scan::Whole && head.major == 4;
    if (array && head.indefinite) { // another writer's array of unknown length
        const QCborValue value = Decode(*field);
        if (Ok() && !cbor::ReadVector(value, v))
            Fail(QStringLiteral("字段“%1”不是三维坐标").arg(QLatin1String(key)));
        return v;
    }
    double d[3];
    bool ok = array && head.value == 3;
    qint64 at = head.size;
    for (int i = 0; ok && i < 3; ++i) {
        qint64 n = 0;
        // Each number starts where the last one ended: for the bytes 83 01 02 03, at runs 1, 2, 3
        // and ends at 4, the size of the whole array.
        ok = DecodeNumber(field->value + at, Span(*field) - at, d[i], n) && std::isfinite(d[i]);
        at += n;
    }
    if (!ok) {
        Fail(QStringLiteral("字段“%1”不是三维坐标").arg(QLatin1String(key)));
        return v;
    }
    Taken(*field, at);
    v.Set(d[0], d[1], d[2]);
    return v;
}

namespace {

// The identities this thread has read from their bytes. Elements repeat a few identities (their
// category, their parameters' definitions) byte for byte, and the same bytes always read as the
// same identity, so a repeat is answered without decoding its texts.
class IdentityBytes {
public:
    const UniIdentity* Find(const char* data, qint64 size) const
    {
        if (size > kLargest)
            return nullptr;
        // The lookup borrows the bytes without copying them; Add makes a real copy, because the
        // table outlives the data they came from.
        const auto it = m_known.constFind(QByteArray::fromRawData(data, int(size)));
        return it == m_known.constEnd() ? nullptr : &*it;
    }
    void Add(const char* data, qint64 size, const UniIdentity& uid)
    {
        if (size > kLargest)
            return;
        // With 256 identities stored, the next new one empties the table and is then its only
        // entry.
        if (m_known.size() >= kCount)
            m_known.clear(); // a stream of ever new identities starts over instead of growing
        m_known.insert(QByteArray(data, int(size)), uid);
    }

private:
    static constexpr qint64 kLargest = 512;
    static constexpr int kCount = 256;
    QHash<QByteArray, UniIdentity> m_known;
};

IdentityBytes& KnownIdentityBytes()
{
    // One table per thread, so lookups need no lock.
    thread_local IdentityBytes known;
    return known;
}

} // namespace

UniIdentity CborReader::Uid(const char* key)
{
    UniIdentity uid;
    if (!Ok())
        return uid;
    bool ok = false;
    if (!m_encoded) {
        ok = cbor::ReadUniIdentity(m_map.value(QLatin1String(key)), uid);
    } else if (const Field* field = Find(key)) {
        // The table is keyed by the value's exact bytes, so its end has to be known before the
        // lookup.
        if (!Extent(*field))
            return uid;
        IdentityBytes& known = KnownIdentityBytes();
        if (const UniIdentity* seen = known.Find(field->value, field->valueSize))
            return *seen;
        // {"guid": text, "name": text or absent}, read from the bytes.
        CborReader identity(field->value, field->valueSize, QString(), m_depth - 1);
        const Field* guidField = identity.Find("guid");
        // Copied because looking for "name" may index further fields; the copy does not depend on
        // where those are stored.
        const Field guid = guidField ? *guidField : Field{nullptr, 0, nullptr, 0};
        const Field* name = identity.Find("name");
        QString guidText, nameText;
        bool invalid = false;
        qint64 taken = 0;
        cbor::Head head;
        // A value that is no map yields a reader without fields, so the type is tested here as
        // well.
        const bool isMap = cbor::ReadHead(field->value, field->valueSize, head) == cbor::Scan::Whole && head.major == 5;
        ok = isMap && guidField && DecodeText(guid.value, identity.Span(guid), guidText, invalid, taken)
            && (!name || IsUndefined(name->value) || DecodeText(name->value, identity.Span(*name), nameText, invalid, taken))
            && cbor::ReadUniIdentity(guidText, nameText, uid);
        if (invalid) {
            Fail(QCborError{QCborError::InvalidUtf8String}.toString());
            return uid;
        }
        // Only identities that read well are remembered; faulty bytes are decoded again each time
        // and report their error each time.
        if (ok)
            known.Add(field->value, field->valueSize, uid);
    }
    // If the data broke during Find, that error is already set and this call leaves it in place.
    if (!ok)
        Fail(QStringLiteral("字段“%1”不是类别标识").arg(QLatin1String(key)));
    return uid;
}

UniIdentity CborReader::UidOr(const char* key) { return Has(key) ? Uid(key) : UniIdentity(); }

} // namespace qolt::model_detail
