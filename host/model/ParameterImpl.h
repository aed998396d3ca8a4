// Parameters and their definitions, values and CBOR forms.
#pragma once
#include "CborReader.h"
#include "CborWriter.h"
#include "SparseMap.h"

#include "qolt/FamilyFileData.h"
#include "qolt/IParameter.h"

#include <map>
#include <vector>

namespace qolt::model_detail {

class ElementCore;

class ParameterImpl final : public IParameter {
public:
    ParameterImpl(const UniIdentity& uid, ParameterStorageType type, bool readOnly = false)
        : m_uid(uid), m_type(type), m_readOnly(readOnly) {}
    explicit ParameterImpl(const FamilyParameterData& data);
    explicit ParameterImpl(FamilyParameterData&& data);
    FamilyParameterData ToData() const;

    const UniIdentity& GetDefinitionUid() const override { return m_uid; }
    ParameterStorageType GetStorageType() const override { return m_type; }
    bool IsReadOnly() const override { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }

    std::int64_t GetValueAsInt() const override { return m_type == ParameterStorageType::Int ? m_int : 0; }
    bool SetValueAsInt(std::int64_t value) override;
    double GetValueAsDouble() const override { return m_type == ParameterStorageType::Double ? m_double : 0.0; }
    bool SetValueAsDouble(double value) override;
    std::wstring GetValueAsString() const override { return m_type == ParameterStorageType::String ? m_string : std::wstring(); }
    bool SetValueAsString(const std::wstring& value) override;
    ElementId GetValueAsElementId() const override
    {
        return m_type == ParameterStorageType::ElementId ? m_id : ElementId::InvalidID;
    }
    bool SetValueAsElementId(const ElementId& value) override;
    OwnerPtr<IParameter> Clone() const override;

    // Copies the value of another parameter of the same storage type.
    bool AssignValue(const IParameter& other);
    // ParameterDataToCbor(ToData()) encoded.
    void Write(CborWriter& out) const;

private:
    UniIdentity m_uid;
    ParameterStorageType m_type;
    bool m_readOnly;
    std::int64_t m_int = 0;
    double m_double = 0.0;
    std::wstring m_string;
    ElementId m_id;
};

QCborValue ParameterDataToCbor(const FamilyParameterData& data);
bool ParameterDataFromCbor(const QCborValue& value, FamilyParameterData& data, QString* error);
bool ParameterDataFromCbor(CborReader& reader, FamilyParameterData& data, QString* error);

// The parameter behaviour of one element: its parameters in order and its overrides.
class ParameterSet final : public IElementParameters {
public:
    explicit ParameterSet(ElementCore* owner) : m_owner(owner) {}

    OwnerPtr<IParameter> GetParameterByUid(const UniIdentity& definitionUid) const override;
    std::vector<OwnerPtr<IParameter>> GetAllParameters() const override;
    bool SetParameter(const IParameter& parameter, std::wstring* errorText) override;
    bool AddParameter(const IParameter& parameter, bool readOnly) override;
    bool AddParameterOverride(OwnerPtr<IParameterOverride> overrider) override;
    const IParameterOverride* GetParameterOverride(const UniIdentity& parameterUid) const override;
    bool IsParameterVisible(const UniIdentity& parameterUid) const override;

    // Writes a value even into a read-only parameter (output values computed by the application).
    bool SetOutputValue(const UniIdentity& uid, double value);
    // Replaces every parameter (no override changes); records the change.
    void ReplaceParameters(const std::vector<FamilyParameterData>& parameters);
    std::vector<FamilyParameterData> ToData() const;

    QCborMap Save() const;
    // Save()'s map written out.
    void Write(CborWriter& out) const;
    // The table under `key` of the element's reader.
    void Load(CborReader& reader, const char* key);

private:
    ParameterImpl* Find(const UniIdentity& uid) const;
    // One entry of the table's "overrides"; false (the table failed) when it is not one.
    bool LoadOverride(CborReader& table, CborReader& entry);

    ElementCore* m_owner;
    // Held in place: an element's parameters are few and read far more often than added.
    std::vector<ParameterImpl> m_parameters;
    SparseMap<Guid, OwnerPtr<IParameterOverride>> m_overrides;
};

} // namespace qolt::model_detail
