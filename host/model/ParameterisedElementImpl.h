// The parameter values and external data that instances and instance types both keep.
#pragma once
#include "ElementState.h"
#include "ExternalDataImpl.h"
#include "ParameterImpl.h"

namespace qolt::model_detail {

// An element of Interface with parameter values and external data of its own.
template <typename Interface>
class ParameterisedElementImpl : public ElementImpl<Interface> {
public:
    ParameterisedElementImpl(DocumentImpl* document, ElementId id)
        : ElementImpl<Interface>(document, id), m_parameters(this), m_external(this)
    {
    }

    IElementParameters* GetElementParameters() override { return &m_parameters; }
    const IElementParameters* GetElementParameters() const override { return &m_parameters; }
    IExternalDataComponent* GetExternalDataComponent() override { return &m_external; }
    const IExternalDataComponent* GetExternalDataComponent() const override { return &m_external; }

    ParameterSet& Parameters() { return m_parameters; }

protected:
    ParameterSet m_parameters;
    ExternalDataComponent m_external;
};

} // namespace qolt::model_detail
