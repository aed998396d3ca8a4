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

// The CBOR side of element state: writing values and reading the fields of a map.
namespace qolt::model_detail {

// The model's element state writes its values with these (core/CborValues.h has their forms).
inline QCborValue ToCbor(const Vector3d& v) { return cbor::FromVector(v); }
inline QCborValue ToCbor(const UniIdentity& uid) { return cbor::FromUniIdentity(uid); }
inline QCborValue ToCbor(const std::wstring& text) { return QCborValue(QString::fromStdWString(text)); }
inline QCborValue ToCbor(const ElementId& id) { return cbor::FromElementId(id); }

// Reads fields of one map and keeps the first problem. Every getter answers a neutral value
// after a problem, so a reader can read all fields and check Ok() once.
class CborReader {
public:
    CborReader(const QCborMap& map, QString context) : m_map(map), m_context(std::move(context)) {}

    bool Ok() const { return m_error.isEmpty(); }
    const QString& Error() const { return m_error; }
    void Fail(const QString& what);

    bool Has(const char* key) const { return m_map.contains(QLatin1String(key)); }
    const QCborMap& RawMap() const { return m_map; }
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

private:
    QCborValue Get(const char* key, QCborValue::Type type);

    QCborMap m_map;
    QString m_context;
    QString m_error;
};

QString Q(const std::wstring& text);
std::wstring W(const QString& text);

} // namespace qolt::model_detail
