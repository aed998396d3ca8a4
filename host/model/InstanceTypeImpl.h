// Instance types: a family's types and their parameter values.
#pragma once
#include "ParameterisedElementImpl.h"

#include "qolt/IFamily.h"

namespace qolt::model_detail {

// Holds an instance type as a family id on top of the parameters and external data of its base;
// since the family is kept by id, it is looked up in the document at each GetFamily call.
class InstanceTypeImpl final : public ParameterisedElementImpl<IInstanceType> {
public:
    using ParameterisedElementImpl::ParameterisedElementImpl;
    ElementKind Kind() const override { return ElementKind::InstanceType; }
    IFamily* GetFamily() const override;
    ElementId GetFamilyId() const override { return m_familyId; }

    // Stores the id unchecked; a wrong one shows up later, as a null from GetFamily.
    void SetFamilyId(const ElementId& id) { m_familyId = id; }

protected:
    void SaveState(QCborMap& map) const override;
    int WriteState(CborWriter& out) const override;
    void LoadState(CborReader& reader) override;

private:
    ElementId m_familyId;
};

} // namespace qolt::model_detail
