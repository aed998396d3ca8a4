// Instance types: a family's types and their parameter values.
#pragma once
#include "ElementState.h"
#include "ExternalDataImpl.h"
#include "ParameterImpl.h"

#include "qolt/IFamily.h"

namespace qolt::model_detail {

class InstanceTypeImpl final : public ElementImpl<IInstanceType> {
public:
    InstanceTypeImpl(DocumentImpl* document, ElementId id) : ElementImpl(document, id), m_parameters(this), m_external(this) {}
    ElementKind Kind() const override { return ElementKind::InstanceType; }
    IFamily* GetFamily() const override;
    ElementId GetFamilyId() const override { return m_familyId; }
    IElementParameters* GetElementParameters() override { return &m_parameters; }
    const IElementParameters* GetElementParameters() const override { return &m_parameters; }
    IExternalDataComponent* GetExternalDataComponent() override { return &m_external; }
    const IExternalDataComponent* GetExternalDataComponent() const override { return &m_external; }

    void SetFamilyId(const ElementId& id) { m_familyId = id; }
    ParameterSet& Parameters() { return m_parameters; }

protected:
    void SaveState(QCborMap& map) const override;
    int WriteState(CborWriter& out) const override;
    void LoadState(CborReader& reader) override;

private:
    ElementId m_familyId;
    ParameterSet m_parameters;
    ExternalDataComponent m_external;
};

} // namespace qolt::model_detail
