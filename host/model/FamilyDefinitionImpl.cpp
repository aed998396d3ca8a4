// Family definitions, and family data to and from CBOR.
#include "FamilyDefinitionImpl.h"

namespace qolt::model_detail {

// Holds the whole content of a family document as one element's state. The data is saved and
// loaded through the same CBOR form as a family file, and Get finds the element again, in family
// documents only.
void FamilyDefinitionImpl::SetFamilyData(const FamilyFileData& data)
{
    Touch();
    m_data = data;
}

void FamilyDefinitionImpl::SaveState(QCborMap& map) const { map.insert(QLatin1String("family"), FamilyDataToCbor(m_data)); }

void FamilyDefinitionImpl::LoadState(CborReader& reader)
{
    FamilyFileData data;
    QString error;
    if (!FamilyDataFromCbor(reader.Map("family"), data, &error)) {
        reader.Fail(error);
        return;
    }
    // Replaced only after the whole map was read, so a failed load keeps the former data.
    m_data = std::move(data);
}

} // namespace qolt::model_detail

namespace qolt {

using namespace model_detail;

IFamilyDefinition* IFamilyDefinition::Get(const IDocument* document)
{
    const DocumentImpl* doc = Impl(document);
    if (!doc || doc->GetDocumentKind() != DocumentKind::Family)
        return nullptr;
    IFamilyDefinition* found = nullptr;
    doc->ForEachCore([&](ElementCore* core) {
        if (!found && core->Kind() == ElementKind::FamilyDefinition)
            found = static_cast<FamilyDefinitionImpl*>(core);
    });
    return found;
}

} // namespace qolt
