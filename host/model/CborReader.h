// Reading element state from CBOR: values and the fields of a map.
#pragma once
#include "core/CborValues.h"

#include "qolt/ElementId.h"
#include "qolt/UniIdentity.h"
#include "qolt/Vector3d.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <string>
#include <vector>

// The CBOR side of element state: writing values and reading the fields of a map.
namespace qolt::model_detail {

// The model's element state writes its values with these (core/CborValues.h has their forms).
inline QCborValue ToCbor(const Vector3d& v) { return cbor::FromVector(v); }
inline QCborValue ToCbor(const UniIdentity& uid) { return cbor::FromUniIdentity(uid); }
inline QCborValue ToCbor(const std::wstring& text) { return QCborValue(QString::fromStdWString(text)); }
inline QCborValue ToCbor(const ElementId& id) { return cbor::FromElementId(id); }

// Reads fields of one map and keeps the first problem. Every getter answers a neutral value
// after a problem, so a reader can read all fields and check Ok() once.
//
// A reader of encoded bytes (a file's element, say) finds its fields without decoding the map:
// numbers, texts, vectors and identities are read straight from the bytes, and only a field asked
// for as a map, an array or a value is decoded, on its own. Both kinds answer alike.
class CborReader {
public:
    CborReader(const QCborMap& map, QString context, bool isMap = true)
        : m_isMap(isMap), m_map(map), m_context(std::move(context)) {}
    // `data` holds one whole, well-formed CBOR item (cbor::ScanItem said so); it must outlive the
    // reader. An item that is not a map reads as a map without fields.
    CborReader(const char* data, qint64 size, QString context);

    bool Ok() const { return m_error.isEmpty(); }
    const QString& Error() const { return m_error; }
    void Fail(const QString& what);

    bool Has(const char* key) const;
    qint64 Int(const char* key);
    qint64 IntOr(const char* key, qint64 fallback);
    double Double(const char* key);
    bool Bool(const char* key);
    bool BoolOr(const char* key, bool fallback);
    std::wstring Str(const char* key);
    std::wstring StrOr(const char* key, const std::wstring& fallback);
    ElementId Id(const char* key);
    ElementId IdOr(const char* key, const ElementId& fallback);
    Vector3d Vec(const char* key);
    UniIdentity Uid(const char* key);
    UniIdentity UidOr(const char* key);
    QCborArray Array(const char* key);
    QCborArray ArrayOr(const char* key);
    QCborMap Map(const char* key);
    QCborValue Value(const char* key);
    // The value as it stands, undefined when absent, without a failure for either.
    QCborValue Peek(const char* key);
    // The map under `key` as a reader of its own, read from the bytes by an encoded reader (a
    // failure of this reader, as Map's, when it is absent or not a map).
    CborReader SubMap(const char* key, const QString& context);
    // The items of the array under `key`, each as a reader of its own (a failure of this reader,
    // as Array's, when it is absent or not an array). An item that is not a map reads as a map
    // without fields; IsMap() tells.
    std::vector<CborReader> Maps(const char* key, const QString& context);
    bool IsMap() const { return m_isMap; }
    // The encoded value under `key`, for a reader of bytes that has the field; false otherwise.
    bool EncodedField(const char* key, const char*& data, qint64& size) const;

private:
    QCborValue Get(const char* key, QCborValue::Type type);

    // An encoded field: where its value lies in the bytes.
    struct Field {
        const char* key;
        int keySize;
        const char* value;
        qint64 valueSize;
    };
    const Field* Find(const char* key) const;
    // The encoded value of a field that is there (not absent, not undefined), else a failure.
    const Field* Present(const char* key);
    QCborValue Decode(const Field& field) const;
    bool TypeFailed(const char* key);

    bool m_encoded = false;
    bool m_isMap = false;
    std::vector<Field> m_fields;
    std::vector<QByteArray> m_keys; // keys that had to be decoded (text in chunks)
    QCborMap m_map;
    QString m_context;
    QString m_error;
};

QString Q(const std::wstring& text);
std::wstring W(const QString& text);

} // namespace qolt::model_detail
