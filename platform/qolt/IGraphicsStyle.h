// qolt::IGraphicsStyle: graphics style elements.
#pragma once
#include "qolt/IElement.h"
#include "qolt/OwnerPtr.h"

#include <string>

namespace qolt {

class IGraphicsStyleData;
class IGraphicsMaterialData;

// A graphics style element; shapes name it by id (IGraphicsNode::GetGraphicsStyleId).
class IGraphicsStyle : public IElement {
public:
    // Null when the data is null. The name is the basic information's name.
    static IGraphicsStyle* Create(IDocument* document, const std::wstring& name, OwnerPtr<IGraphicsStyleData> data);
    // A copy of the style data; never null for a style made by Create.
    virtual OwnerPtr<IGraphicsStyleData> GetStyleData() const = 0;
    virtual bool SetStyleData(OwnerPtr<IGraphicsStyleData> data) = 0;
};

// A graphics material element; shapes name it by id (IGraphicsNode::GetGraphicsMaterialId).
class IGraphicsMaterial : public IElement {
public:
    static IGraphicsMaterial* Create(IDocument* document, const std::wstring& name,
                                     OwnerPtr<IGraphicsMaterialData> data);
    virtual OwnerPtr<IGraphicsMaterialData> GetMaterialData() const = 0;
    virtual bool SetMaterialData(OwnerPtr<IGraphicsMaterialData> data) = 0;
};

} // namespace qolt
