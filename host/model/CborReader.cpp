#include "CborReader.h"

namespace qolt::model_detail {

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
    const QCborValue v = m_map.value(QLatin1String(key));
    const bool numberOk = type == QCborValue::Double && v.isInteger();
    const bool boolOk = type == QCborValue::True && v.isBool();
    if (v.type() != type && !numberOk && !boolOk) {
        Fail(v.isUndefined() ? QStringLiteral("缺少字段“%1”").arg(QLatin1String(key))
                             : QStringLiteral("字段“%1”类型不对").arg(QLatin1String(key)));
        return {};
    }
    return v;
}

qint64 CborReader::Int(const char* key) { return Get(key, QCborValue::Integer).toInteger(); }
qint64 CborReader::IntOr(const char* key, qint64 fallback) { return Has(key) ? Int(key) : fallback; }

double CborReader::Double(const char* key)
{
    const QCborValue v = Get(key, QCborValue::Double);
    double d = 0.0;
    if (Ok() && !cbor::ReadNumber(v, d)) {
        Fail(QStringLiteral("字段“%1”不是有限数").arg(QLatin1String(key)));
        return 0.0;
    }
    return d;
}

bool CborReader::Bool(const char* key) { return Get(key, QCborValue::True).toBool(); }
bool CborReader::BoolOr(const char* key, bool fallback) { return Has(key) ? Bool(key) : fallback; }
std::wstring CborReader::Str(const char* key) { return W(Get(key, QCborValue::String).toString()); }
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
    const QCborValue v = m_map.value(QLatin1String(key));
    if (v.isUndefined())
        Fail(QStringLiteral("缺少字段“%1”").arg(QLatin1String(key)));
    return v;
}

Vector3d CborReader::Vec(const char* key)
{
    Vector3d v;
    if (Ok() && !cbor::ReadVector(m_map.value(QLatin1String(key)), v))
        Fail(QStringLiteral("字段“%1”不是三维坐标").arg(QLatin1String(key)));
    return v;
}

UniIdentity CborReader::Uid(const char* key)
{
    UniIdentity uid;
    if (Ok() && !cbor::ReadUniIdentity(m_map.value(QLatin1String(key)), uid))
        Fail(QStringLiteral("字段“%1”不是类别标识").arg(QLatin1String(key)));
    return uid;
}

UniIdentity CborReader::UidOr(const char* key) { return Has(key) ? Uid(key) : UniIdentity(); }

} // namespace qolt::model_detail
