// Family definitions, and family data to and from CBOR.
#pragma once
#include "ElementState.h"

#include "qolt/FamilyFileData.h"
#include "qolt/IFamilyDefinition.h"

namespace qolt::model_detail {

// Family data <-> CBOR (the body of a family file and the state of a family definition).
QCborMap FamilyDataToCbor(const FamilyFileData& data);
bool FamilyDataFromCbor(const QCborMap& map, FamilyFileData& data, QString* error);

class FamilyDefinitionImpl final : public ElementImpl<IFamilyDefinition> {
public:
    using ElementImpl::ElementImpl;
    ElementKind Kind() const override { return ElementKind::FamilyDefinition; }
    const FamilyFileData& GetFamilyData() const override { return m_data; }
    void SetFamilyData(const FamilyFileData& data) override;
    void InitData(FamilyFileData data) { m_data = std::move(data); }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    FamilyFileData m_data;
};

} // namespace qolt::model_detail
