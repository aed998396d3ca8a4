// External data of elements, and the factories of its types.
#pragma once
#include "CborReader.h"
#include "CborWriter.h"
#include "SparseMap.h"

#include "qolt/IExternalData.h"

#include <map>

namespace qolt::model_detail {

// Keeps named pieces of external data for one element and converts them to and from CBOR. Changes
// go through the owner's Touch(), while Save and Load carry each entry as name, type and text
// properties.
class ElementCore;

class ExternalDataComponent final : public IExternalDataComponent {
public:
    explicit ExternalDataComponent(ElementCore* owner) : m_owner(owner) {}

    bool RegisterExternalData(const std::wstring& name, OwnerPtr<IExternalData> data) override;
    bool UnregisterExternalData(const std::wstring& name) override;
    const IExternalData* GetExternalData(const std::wstring& name) const override;
    std::vector<std::wstring> GetExternalDataNames() const override;

    QCborArray Save() const;
    // Save()'s array written out.
    void Write(CborWriter& out) const;
    void Load(CborReader& reader, const QCborArray& array, IDocument* document);

private:
    // Not owned, and used without a null check by the methods that change data.
    ElementCore* m_owner;
    SparseMap<std::wstring, OwnerPtr<IExternalData>> m_data;
};

} // namespace qolt::model_detail
