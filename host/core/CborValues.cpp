// The CBOR forms of numbers, vectors, identities and ids.
#include "core/CborValues.h"

#include "qolt/Guid.h"

#include <QCborMap>
#include <QHash>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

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

namespace {

// Files repeat a few identities (categories, parameter definitions) on every element: the ones
// written or read are kept per thread, so that a repeat costs a look-up instead of the GUID's text
// form, and every identity read again shares its name with the kept one (an element's parameters
// cost their names once per thread, not once per element). A kept value is shared with the maps
// it is put in, as any QCborValue copy.
struct KnownIdentity {
    UniIdentity uid;
    QString guidText;
    QString name;
    QCborValue value;
    QByteArray encoded; // the value's encoding, once asked for
};

struct GuidHash {
    std::size_t operator()(const Guid& g) const
    {
        std::uint64_t low = 0, high = 0;
        std::memcpy(&low, g.Data4.data(), sizeof(low));
        high = (std::uint64_t(g.Data1) << 32) | (std::uint64_t(g.Data2) << 16) | g.Data3;
        return std::size_t(low * 0x9E3779B97F4A7C15ull ^ high);
    }
};

class KnownIdentities {
public:
    KnownIdentity* Find(const UniIdentity& uid)
    {
        const auto it = m_byGuid.find(uid.GetGuid());
        if (it == m_byGuid.end())
            return nullptr;
        KnownIdentity& known = m_known[it->second];
        return known.uid.GetName() == uid.GetName() ? &known : nullptr;
    }
    const KnownIdentity* Find(const QString& guidText, const QString& name) const
    {
        const auto it = m_byText.constFind(guidText);
        if (it == m_byText.constEnd())
            return nullptr;
        const KnownIdentity& known = m_known[*it];
        return known.name == name ? &known : nullptr;
    }
    // The entry made last; a GUID seen under another name before now finds this name.
    KnownIdentity& Add(const UniIdentity& uid, const QString& guidText, const QString& name)
    {
        // A document names far fewer identities than this; a stream of ever new ones starts over
        // instead of growing without bound.
        if (m_known.size() == kCount) {
            m_known.clear();
            m_byGuid.clear();
            m_byText.clear();
        }
        if (m_known.capacity() < kCount)
            m_known.reserve(kCount);
        QCborMap m;
        m.insert(QLatin1String("guid"), guidText);
        m.insert(QLatin1String("name"), name);
        const int index = int(m_known.size());
        m_known.push_back({uid, guidText, name, m, QByteArray()});
        m_byGuid[uid.GetGuid()] = index;
        m_byText[guidText] = index;
        return m_known.back();
    }

private:
    static constexpr std::size_t kCount = 256;
    std::vector<KnownIdentity> m_known;
    std::unordered_map<Guid, int, GuidHash> m_byGuid;
    QHash<QString, int> m_byText;
};

KnownIdentities& Known()
{
    thread_local KnownIdentities known;
    return known;
}

QString GuidText(const Guid& guid) { return QString::fromStdWString(GuidUtils::ToString(guid, false, true)); }

} // namespace

QCborValue FromUniIdentity(const UniIdentity& uid)
{
    KnownIdentities& known = Known();
    if (const KnownIdentity* k = known.Find(uid))
        return k->value;
    return known.Add(uid, GuidText(uid.GetGuid()), QString::fromStdWString(uid.GetName())).value;
}

QByteArray EncodeUniIdentity(const UniIdentity& uid)
{
    KnownIdentities& known = Known();
    KnownIdentity* k = known.Find(uid);
    if (!k)
        k = &known.Add(uid, GuidText(uid.GetGuid()), QString::fromStdWString(uid.GetName()));
    if (k->encoded.isEmpty())
        k->encoded = QCborValue(k->value).toCbor();
    return k->encoded;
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
    return ReadUniIdentity(g.toString(), n.toString(), uid);
}

bool ReadUniIdentity(const QString& guidText, const QString& name, UniIdentity& uid)
{
    KnownIdentities& known = Known();
    if (const KnownIdentity* k = known.Find(guidText, name)) {
        uid = k->uid;
        return true;
    }
    Guid guid;
    if (!guidText.isEmpty() && !GuidUtils::FromString(guidText.toStdWString(), guid))
        return false;
    uid = UniIdentity(guid, name.toStdWString());
    // Kept in the writer's text form only: another spelling of the same GUID is parsed each time.
    if (!guidText.isEmpty() && guidText == GuidText(guid))
        known.Add(uid, guidText, name);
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
