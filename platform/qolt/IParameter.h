// qolt::IParameter: parameters, their definitions and validators.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/OwnerPtr.h"
#include "qolt/UniIdentity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qolt {

// How a parameter stores its value. Stored in files: never renumber.
enum class ParameterStorageType : int {
    None = 0,
    Int = 1,
    Double = 2,
    String = 3,
    ElementId = 4,
};

// A parameter definition: its identity is what parameters are found by.
class IParameterDefinition {
public:
    virtual ~IParameterDefinition() = default;
    virtual const UniIdentity& GetUid() const = 0;
    virtual ParameterStorageType GetStorageType() const = 0;
};

// The built-in definitions the application's structural families use.
const IParameterDefinition* GetParamDef_ConcreteStrengthGradeBuiltInParameter(); // Int
const IParameterDefinition* GetParamDef_VolumeBuiltInParameter();                // Double, output
const IParameterDefinition* GetParamDef_BottomAssociatedLevelBuiltInParameter(); // ElementId
const IParameterDefinition* GetParamDef_BottomOffsetBuiltInParameter();          // Double

// A parameter value read from an element: a detached copy. Changing it changes nothing until it
// is written back with IElementParameters::SetParameter.
class IParameter {
public:
    virtual ~IParameter() = default;

    static OwnerPtr<IParameter> Create(const UniIdentity& definitionUid, ParameterStorageType type);
    // True for a non-null parameter with a valid definition identity and a storage type.
    static bool IsValidParameter(const IParameter* parameter);
    static bool IsValidParameter(const OwnerPtr<IParameter>& parameter) { return IsValidParameter(parameter.get()); }

    virtual const UniIdentity& GetDefinitionUid() const = 0;
    virtual ParameterStorageType GetStorageType() const = 0;
    // Read-only parameters (family data, output values) refuse SetParameter.
    virtual bool IsReadOnly() const = 0;

    // The typed value; the getter of another storage type answers 0 / empty / InvalidID, and
    // its setter returns false without a change.
    virtual std::int64_t GetValueAsInt() const = 0;
    virtual bool SetValueAsInt(std::int64_t value) = 0;
    virtual double GetValueAsDouble() const = 0;
    virtual bool SetValueAsDouble(double value) = 0;
    virtual std::wstring GetValueAsString() const = 0;
    virtual bool SetValueAsString(const std::wstring& value) = 0;
    virtual ElementId GetValueAsElementId() const = 0;
    virtual bool SetValueAsElementId(const ElementId& value) = 0;

    virtual OwnerPtr<IParameter> Clone() const = 0;
};

// Checks a value an overrider lets the user enter. The application's own validators derive.
class IParameterValidator {
public:
    virtual ~IParameterValidator() = default;
    virtual bool Validate(const IParameter& parameter, std::wstring* errorText) const = 0;
    virtual OwnerPtr<IParameterValidator> Clone() const = 0;
};

// Changes how one parameter of one element is presented and edited (hidden, read-only, ...).
class IParameterOverride {
public:
    virtual ~IParameterOverride() = default;
    virtual const UniIdentity& GetParameterUid() const = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsReadOnly() const = 0;
    virtual OwnerPtr<IParameterOverride> Clone() const = 0;
};

// The parameter behaviour of an element.
class IElementParameters {
public:
    virtual ~IElementParameters() = default;

    // A copy of the element's parameter of that definition; null when it has none.
    virtual OwnerPtr<IParameter> GetParameterByUid(const UniIdentity& definitionUid) const = 0;
    virtual std::vector<OwnerPtr<IParameter>> GetAllParameters() const = 0;
    // Writes the value back. False, with errorText when given, when the element has no such
    // parameter, the storage types differ, or the parameter (or an override) is read-only.
    virtual bool SetParameter(const IParameter& parameter, std::wstring* errorText = nullptr) = 0;
    // Adds a parameter of a definition the element does not have yet; false if it has one.
    virtual bool AddParameter(const IParameter& parameter, bool readOnly) = 0;

    // Takes the overrider; a later one for the same parameter replaces the earlier. False for null.
    virtual bool AddParameterOverride(OwnerPtr<IParameterOverride> overrider) = 0;
    // Null when the parameter is not overridden.
    virtual const IParameterOverride* GetParameterOverride(const UniIdentity& parameterUid) const = 0;
    // False for a parameter that is missing or hidden by an override.
    virtual bool IsParameterVisible(const UniIdentity& parameterUid) const = 0;
};

} // namespace qolt
