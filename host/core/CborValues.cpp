#include "core/CborValues.h"

#include "qolt/Guid.h"

#include <QCborMap>

#include <cmath>

namespace qolt::cbor {

bool ReadNumber(const QCborValue& value, double& out)
{
    if (!value.isDouble() && !value.isInteger())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return false;
    out = d;
    return true;
}

bool ReadNumbers(const QCborValue& value, double* out, int n)
{
    if (!value.isArray())
        return false;
    const QCborArray a = value.toArray();
    if (a.size() != n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (!ReadNumber(a.at(i), out[i]))
            return false;
    }
    return true;
}

QCborArray NumberArray(const double* values, int n)
{
    QCborArray a;
    for (int i = 0; i < n; ++i)
        a.append(values[i]);
    return a;
}

QCborValue FromVector(const Vector3d& v)
{
    const double d[3] = {v.X(), v.Y(), v.Z()};
    return NumberArray(d, 3);
}

bool ReadVector(const QCborValue& value, Vector3d& v)
{
    double d[3];
    if (!ReadNumbers(value, d, 3))
        return false;
    v.Set(d[0], d[1], d[2]);
    return true;
}

QCborValue FromUniIdentity(const UniIdentity& uid)
{
    QCborMap m;
    m.insert(QLatin1String("guid"), QString::fromStdWString(GuidUtils::ToString(uid.GetGuid(), false, true)));
    m.insert(QLatin1String("name"), QString::fromStdWString(uid.GetName()));
    return m;
}

bool ReadUniIdentity(const QCborValue& value, UniIdentity& uid)
{
    if (!value.isMap())
        return false;
    const QCborMap m = value.toMap();
    const QCborValue g = m.value(QLatin1String("guid"));
    const QCborValue n = m.value(QLatin1String("name"));
    if (!g.isString() || !(n.isString() || n.isUndefined()))
        return false;
    Guid guid;
    if (!g.toString().isEmpty() && !GuidUtils::FromString(g.toString().toStdWString(), guid))
        return false;
    uid = UniIdentity(guid, n.toString().toStdWString());
    return true;
}

bool ReadOptionalElementId(const QCborValue& value, ElementId& id)
{
    if (value.isUndefined()) {
        id = ElementId::InvalidID;
        return true;
    }
    if (!value.isInteger())
        return false;
    id = ElementId(value.toInteger());
    return true;
}

} // namespace qolt::cbor
