// Style and material elements.
#include "GraphicsDataElementImpl.h"

namespace qolt {

using namespace model_detail;

namespace {

// A new style or material element holding the data; null for a foreign document or null data.
template <typename Element>
Element* CreateDataElement(IDocument* document, const std::wstring& name, OwnerPtr<typename Element::DataType> data)
{
    DocumentImpl* doc = Impl(document);
    // Checked before an id is taken and before the element is added, so SetData below always
    // receives data and its result can be ignored.
    if (!doc || !data)
        return nullptr;
    auto element = NewOwner<Element>(doc, doc->NewId());
    element->Basic().Assign(name, Element::ElementTraits::Category());
    // Add takes over ownership, so the element is reached through the returned pointer from here
    // on.
    Element* raw = doc->Add(std::move(element));
    raw->SetData(std::move(data));
    return raw;
}

} // namespace

IGraphicsStyle* IGraphicsStyle::Create(IDocument* document, const std::wstring& name, OwnerPtr<IGraphicsStyleData> data)
{
    return CreateDataElement<GraphicsStyleImpl>(document, name, std::move(data));
}

IGraphicsMaterial* IGraphicsMaterial::Create(IDocument* document, const std::wstring& name,
                                             OwnerPtr<IGraphicsMaterialData> data)
{
    return CreateDataElement<GraphicsMaterialImpl>(document, name, std::move(data));
}

} // namespace qolt
