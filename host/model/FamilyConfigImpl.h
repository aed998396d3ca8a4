// The family configuration element: which file a family comes from.
#pragma once
#include "ElementState.h"

#include "qolt/IFamily.h"

namespace qolt::model_detail {

// Ties a family name to the file it came from. The family name is simply the element's own name,
// so the two cannot differ, and the path is kept as given, with relative paths resolved only when
// GetFamilyDocumentPath is asked.
class FamilyConfigImpl final : public ElementImpl<IFamilyConfigElement> {
public:
    using ElementImpl::ElementImpl;
    ElementKind Kind() const override { return ElementKind::FamilyConfig; }
    std::wstring GetFamilyName() const override { return Basic().GetName(); }
    std::wstring GetFamilyDocumentPath(const IDocument* document) const override;
    const std::wstring& GetStoredFamilyDocumentPath() const override { return m_path; }
    void SetFamilyDocumentPath(const std::wstring& path) override;

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    std::wstring m_path;
};

} // namespace qolt::model_detail
