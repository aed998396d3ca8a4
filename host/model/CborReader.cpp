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
// the decoder itself.
bool DecodeText(const char* data, qint64 size, QString& out, bool& invalid)
{
    cbor::Head head;
    invalid = false;
    if (cbor::ReadHead(data, size, head) != cbor::Scan::Whole || head.major != 3)
        return false;
    if (head.indefinite) {
        QCborParserError error;
        const QCborValue v = QCborValue::fromCbor(QByteArray::fromRawData(data, int(size)), &error);
        invalid = error.error != QCborError::NoError;
        out = v.toString();
        return !invalid;
    }
    const char* text = data + head.size;
    const int n = int(head.value);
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
    invalid = state.invalidChars != 0 || state.remainingChars != 0;
    return !invalid;
}

// A negative integer's head as QCborValue keeps it: -1 - n, wrapped to 64 bits.
qint64 NegativeInteger(quint64 n) { return qint64(quint64(0) - (n + 1)); }

// A number item (an integer or a float of any width) as a double, as QCborValue::toDouble gives it.
bool DecodeNumber(const char* data, qint64 size, double& out)
{
    cbor::Head head;
    if (cbor::ReadHead(data, size, head) != cbor::Scan::Whole)
        return false;
    const bool small = head.value <= quint64(std::numeric_limits<qint64>::max());
    switch (head.major) {
    case 0:
        out = small ? double(qint64(head.value)) : double(head.value);
        return true;
    case 1:
        out = double(NegativeInteger(head.value));
        return true;
    case 7:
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

bool IsUndefined(const char* data, qint64 size) { return size == 1 && static_cast<unsigned char>(data[0]) == 0xf7; }

} // namespace

CborReader::CborReader(const char* data, qint64 size, QString context)
    : m_context(std::move(context)), m_encoded(true)
{
    cbor::Head head;
    if (cbor::ReadHead(data, size, head) != cbor::Scan::Whole || head.major != 5)
        return;
    m_isMap = true;
    qint64 pos = head.size;
    m_fields.reserve(head.indefinite ? 16 : std::size_t(std::min<quint64>(head.value, 64)));
    for (quint64 i = 0; head.indefinite || i < head.value; ++i) {
        if (head.indefinite && pos < size && static_cast<unsigned char>(data[pos]) == 0xff)
            break;
        qint64 keySize = 0;
        qint64 valueSize = 0;
        const char* key = data + pos;
        if (cbor::ScanItem(key, size - pos, size - pos, cbor::kMaxNesting, keySize) != cbor::Scan::Whole)
            return;
        pos += keySize;
        if (cbor::ScanItem(data + pos, size - pos, size - pos, cbor::kMaxNesting, valueSize) != cbor::Scan::Whole)
            return;
        Field field{nullptr, 0, data + pos, valueSize};
        pos += valueSize;
        cbor::Head keyHead;
        cbor::ReadHead(key, keySize, keyHead);
        if (keyHead.major != 3)
            continue; // fields are looked up by text keys only
        if (!keyHead.indefinite) {
            field.key = key + keyHead.size;
            field.keySize = int(keyHead.value);
        } else {
            m_keys.push_back(QCborValue::fromCbor(QByteArray::fromRawData(key, int(keySize))).toString().toUtf8());
            field.key = m_keys.back().constData();
            field.keySize = m_keys.back().size();
        }
        m_fields.push_back(field);
    }
}

const CborReader::Field* CborReader::Find(const char* key) const
{
    const int n = int(std::strlen(key));
    for (const Field& field : m_fields) {
        if (field.keySize == n && std::memcmp(field.key, key, std::size_t(n)) == 0)
            return &field; // the first, as a decoded map answers
    }
    return nullptr;
}

const CborReader::Field* CborReader::Present(const char* key)
{
    const Field* field = Find(key);
    if (!field || IsUndefined(field->value, field->valueSize)) {
        Fail(QStringLiteral("缺少字段“%1”").arg(QLatin1String(key)));
        return nullptr;
    }
    return field;
}

QCborValue CborReader::Decode(const Field& field) const
{
    QCborParserError error;
    QCborValue v = QCborValue::fromCbor(QByteArray::fromRawData(field.value, int(field.valueSize)), &error);
    if (error.error != QCborError::NoError) {
        const_cast<CborReader*>(this)->Fail(error.errorString());
        return {};
    }
    return v;
}

bool CborReader::TypeFailed(const char* key)
{
    Fail(QStringLiteral("字段“%1”类型不对").arg(QLatin1String(key)));
    return false;
}

bool CborReader::EncodedField(const char* key, const char*& data, qint64& size) const
{
    const Field* field = m_encoded ? Find(key) : nullptr;
    if (!field)
        return false;
    data = field->value;
    size = field->valueSize;
    return true;
}

bool CborReader::Has(const char* key) const { return m_encoded ? Find(key) != nullptr : m_map.contains(QLatin1String(key)); }

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }
std::wstring W(const QString& text) { return text.toStdWString(); }

void CborReader::Fail(const QString& what)
{
    if (m_error.isEmpty())
        m_error = m_context.isEmpty() ? what : m_context + QLatin1String(": ") + what;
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
    if (cbor::ReadHead(field->value, field->valueSize, head) != cbor::Scan::Whole || (head.major != 0 && head.major != 1)
        || (head.major == 0 && head.value > quint64(std::numeric_limits<qint64>::max()))) // decoded as a double
        return TypeFailed(key);
    return head.major == 0 ? qint64(head.value) : NegativeInteger(head.value);
}
qint64 CborReader::IntOr(const char* key, qint64 fallback) { return Has(key) ? Int(key) : fallback; }

double CborReader::Double(const char* key)
{
    if (m_encoded) {
        const Field* field = Ok() ? Present(key) : nullptr;
        double d = 0.0;
        if (!field)
            return 0.0;
        if (!DecodeNumber(field->value, field->valueSize, d))
            return TypeFailed(key);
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
    if (byte != 0xf4 && byte != 0xf5)
        return TypeFailed(key);
    return byte == 0xf5;
}
bool CborReader::BoolOr(const char* key, bool fallback) { return Has(key) ? Bool(key) : fallback; }
std::wstring CborReader::Str(const char* key)
{
    if (!m_encoded)
        return W(Get(key, QCborValue::String).toString());
    const Field* field = Ok() ? Present(key) : nullptr;
    if (!field)
        return {};
    QString text;
    bool invalid = false;
    if (!DecodeText(field->value, field->valueSize, text, invalid)) {
        if (invalid)
            Fail(QCborError{QCborError::InvalidUtf8String}.toString());
        else
            TypeFailed(key);
        return {};
    }
    return W(text);
}
std::wstring CborReader::StrOr(const char* key, const std::wstring& fallback) { return Has(key) ? Str(key) : fallback; }
ElementId CborReader::Id(const char* key) { return ElementId(Int(key)); }
ElementId CborReader::IdOr(const char* key, const ElementId& fallback) { return Has(key) ? Id(key) : fallback; }
QCborArray CborReader::Array(const char* key) { return Get(key, QCborValue::Array).toArray(); }
QCborArray CborReader::ArrayOr(const char* key) { return Has(key) ? Array(key) : QCborArray(); }
QCborMap CborReader::Map(const char* key) { return Get(key, QCborValue::Map).toMap(); }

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

CborReader CborReader::SubMap(const char* key, const QString& context)
{
    if (!m_encoded || !Ok())
        return CborReader(Map(key), context);
    const Field* field = Present(key);
    cbor::Head head;
    if (field && (cbor::ReadHead(field->value, field->valueSize, head) != cbor::Scan::Whole || head.major != 5))
        TypeFailed(key);
    if (!Ok())
        return CborReader(QCborMap(), context);
    return CborReader(field->value, field->valueSize, context);
}

std::vector<CborReader> CborReader::Maps(const char* key, const QString& context)
{
    std::vector<CborReader> items;
    if (!m_encoded || !Ok()) {
        for (const QCborValue& v : Array(key))
            items.emplace_back(v.toMap(), context, v.isMap());
        return items;
    }
    const Field* field = Present(key);
    cbor::Head head;
    if (field && (cbor::ReadHead(field->value, field->valueSize, head) != cbor::Scan::Whole || head.major != 4))
        TypeFailed(key);
    if (!Ok())
        return items;
    const char* p = field->value + head.size;
    const char* end = field->value + field->valueSize;
    for (quint64 i = 0; head.indefinite || i < head.value; ++i) {
        qint64 n = 0;
        if (p >= end || (head.indefinite && static_cast<unsigned char>(*p) == 0xff)
            || cbor::ScanItem(p, end - p, end - p, cbor::kMaxNesting, n) != cbor::Scan::Whole)
            break;
        items.emplace_back(p, n, context);
        p += n;
    }
    return items;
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
    const bool array = field && cbor::ReadHead(field->value, field->valueSize, head) == cbor::Scan::Whole && head.major == 4;
    if (array && head.indefinite) { // another writer's array of unknown length
        const QCborValue value = Decode(*field);
        if (Ok() && !cbor::ReadVector(value, v))
            Fail(QStringLiteral("字段“%1”不是三维坐标").arg(QLatin1String(key)));
        return v;
    }
    double d[3];
    bool ok = array && head.value == 3;
    const char* p = ok ? field->value + head.size : nullptr;
    const char* end = ok ? field->value + field->valueSize : nullptr;
    for (int i = 0; ok && i < 3; ++i) {
        qint64 n = 0;
        ok = cbor::ScanItem(p, end - p, end - p, 1, n) == cbor::Scan::Whole && DecodeNumber(p, n, d[i]) && std::isfinite(d[i]);
        p += n;
    }
    if (!ok) {
        Fail(QStringLiteral("字段“%1”不是三维坐标").arg(QLatin1String(key)));
        return v;
    }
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
        const auto it = m_known.constFind(QByteArray::fromRawData(data, int(size)));
        return it == m_known.constEnd() ? nullptr : &*it;
    }
    void Add(const char* data, qint64 size, const UniIdentity& uid)
    {
        if (size > kLargest)
            return;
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
        IdentityBytes& known = KnownIdentityBytes();
        if (const UniIdentity* seen = known.Find(field->value, field->valueSize))
            return *seen;
        // {"guid": text, "name": text or absent}, read from the bytes.
        CborReader identity(field->value, field->valueSize, QString());
        const Field* guid = identity.Find("guid");
        const Field* name = identity.Find("name");
        QString guidText, nameText;
        bool invalid = false;
        cbor::Head head;
        const bool isMap = cbor::ReadHead(field->value, field->valueSize, head) == cbor::Scan::Whole && head.major == 5;
        ok = isMap && guid && DecodeText(guid->value, guid->valueSize, guidText, invalid)
            && (!name || IsUndefined(name->value, name->valueSize) || DecodeText(name->value, name->valueSize, nameText, invalid))
            && cbor::ReadUniIdentity(guidText, nameText, uid);
        if (invalid) {
            Fail(QCborError{QCborError::InvalidUtf8String}.toString());
            return uid;
        }
        if (ok)
            known.Add(field->value, field->valueSize, uid);
    }
    if (!ok)
        Fail(QStringLiteral("字段“%1”不是类别标识").arg(QLatin1String(key)));
    return uid;
}

UniIdentity CborReader::UidOr(const char* key) { return Has(key) ? Uid(key) : UniIdentity(); }

} // namespace qolt::model_detail
