// Instance types: a family's types and their parameter values.
#include "InstanceTypeImpl.h"

namespace qolt::model_detail {

// Resolves an instance type's family from its stored id and saves, streams and reloads that id
// with the parameter table and external data; GetFamily returns null if the id leads to no
// IFamily.
IFamily* InstanceTypeImpl::GetFamily() const { return dynamic_cast<IFamily*>(Document()->GetElement(m_familyId)); }

void InstanceTypeImpl::SaveState(QCborMap& map) const
{
    map.insert(QLatin1String("family"), ToCbor(m_familyId));
    map.insert(QLatin1String("parameters"), m_parameters.Save());
    map.insert(QLatin1String("externalData"), m_external.Save());
}

int InstanceTypeImpl::WriteState(CborWriter& out) const
{
    out.Key("family");
    out.Id(m_familyId);
    out.Key("parameters");
    m_parameters.Write(out);
    out.Key("externalData");
    m_external.Write(out);
    // Equals the number of keys written above, so a key added or dropped changes it too.
    return 3;
}

void InstanceTypeImpl::LoadState(CborReader& reader)
{
    m_familyId = reader.Id("family");
    m_parameters.Load(reader, "parameters");
    m_external.Load(reader, reader.Array("externalData"), Document());
}

} // namespace qolt::model_detail
