// Parameters and their definitions, values and CBOR forms.
#include "ParameterImpl.h"

#include "ElementCore.h"

#include "cv/CvSimplifiedParameterOverrider.h"

#include <cmath>

namespace qolt {

namespace {

// Implements typed parameters, the built-in definitions, the per-element parameter table and the
// overrides that adjust how a parameter is shown or locked. A parameter has one storage type for
// life, and only the matching setter changes its value. ParameterSet hands out clones, so edits
// reach an element through SetParameter, which checks everything before it calls Touch on the
// owner. Tables are saved either as a QCborMap by Save or straight to a writer by Write, and both
// forms must stay alike because Load reads them back.
class ParameterDefinition final : public IParameterDefinition {
public:
    ParameterDefinition(const Guid& guid, const wchar_t* name, ParameterStorageType type) : m_uid(guid, name), m_type(type) {}
    const UniIdentity& GetUid() const override { return m_uid; }
    ParameterStorageType GetStorageType() const override { return m_type; }

private:
    UniIdentity m_uid;
    ParameterStorageType m_type;
};

} // namespace

const IParameterDefinition* GetParamDef_ConcreteStrengthGradeBuiltInParameter()
{
    // Built on the first call and kept for the rest of the program, so each call returns the same
    // pointer and the caller must not delete it. The built-in definitions here differ in their
    // GUIDs; changing one would cut the link to parameters already saved under it.
    static const ParameterDefinition def(Guid{0x6C1E2A01, 0x5B7D, 0x4E21, {0x9A, 0x10, 0x3F, 0x52, 0x11, 0xC0, 0x01, 0x01}},
                                         L"混凝土强度等级", ParameterStorageType::Int);
    return &def;
}

const IParameterDefinition* GetParamDef_VolumeBuiltInParameter()
{
    static const ParameterDefinition def(Guid{0x6C1E2A02, 0x5B7D, 0x4E21, {0x9A, 0x10, 0x3F, 0x52, 0x11, 0xC0, 0x01, 0x02}},
                                         L"体积", ParameterStorageType::Double);
    return &def;
}

const IParameterDefinition* GetParamDef_BottomAssociatedLevelBuiltInParameter()
{
    // Its value is the id of an element, not an elevation, so a reader has to resolve it in the
    // document.
    static const ParameterDefinition def(Guid{0x6C1E2A03, 0x5B7D, 0x4E21, {0x9A, 0x10, 0x3F, 0x52, 0x11, 0xC0, 0x01, 0x03}},
                                         L"底部关联标高", ParameterStorageType::ElementId);
    return &def;
}

const IParameterDefinition* GetParamDef_BottomOffsetBuiltInParameter()
{
    static const ParameterDefinition def(Guid{0x6C1E2A04, 0x5B7D, 0x4E21, {0x9A, 0x10, 0x3F, 0x52, 0x11, 0xC0, 0x01, 0x04}},
                                         L"底部偏移", ParameterStorageType::Double);
    return &def;
}

// The new parameter is writable and holds the default for its type: 0, 0.0, an empty string or a
// default id.
OwnerPtr<IParameter> IParameter::Create(const UniIdentity& definitionUid, ParameterStorageType type)
{
    return NewOwner<model_detail::ParameterImpl>(definitionUid, type);
}

// Accepts null and answers false for it, so callers can test a pointer directly.
bool IParameter::IsValidParameter(const IParameter* parameter)
{
    return parameter && parameter->GetDefinitionUid().IsValid()
        && parameter->GetStorageType() != ParameterStorageType::None;
}

bool FamilyParameterData::operator==(const FamilyParameterData& o) const
{
    // The name is compared besides the identity, so a renamed definition makes the data differ.
    // All four value slots count, even those the storage type does not use, and doubles must match
    // exactly.
    return definition == o.definition && definition.GetName() == o.definition.GetName() && storageType == o.storageType
        && intValue == o.intValue && doubleValue == o.doubleValue && stringValue == o.stringValue
        && elementIdValue == o.elementIdValue && readOnly == o.readOnly;
}

} // namespace qolt

namespace qolt::model_detail {

// Like the other setters, refuses a value of another storage type and leaves the parameter
// unchanged.
bool ParameterImpl::SetValueAsInt(std::int64_t value)
{
    if (m_type != ParameterStorageType::Int)
        return false;
    m_int = value;
    return true;
}

bool ParameterImpl::SetValueAsDouble(double value)
{
    // Keeps NaN and infinities out, so a Double set this way is finite.
    if (m_type != ParameterStorageType::Double || !std::isfinite(value))
        return false;
    m_double = value;
    return true;
}

bool ParameterImpl::SetValueAsString(const std::wstring& value)
{
    if (m_type != ParameterStorageType::String)
        return false;
    m_string = value;
    return true;
}

bool ParameterImpl::SetValueAsElementId(const ElementId& value)
{
    if (m_type != ParameterStorageType::ElementId)
        return false;
    m_id = value;
    return true;
}

OwnerPtr<IParameter> ParameterImpl::Clone() const { return NewOwner<ParameterImpl>(*this); }

// The target's own type picks the getter, and the source's type is not checked. An Int target
// given a ParameterImpl that holds the Double 2.5 would read 0 and still return true, so compare
// the types first, as SetParameter does.
bool ParameterImpl::AssignValue(const IParameter& other)
{
    switch (m_type) {
    case ParameterStorageType::Int: return SetValueAsInt(other.GetValueAsInt());
    case ParameterStorageType::Double: return SetValueAsDouble(other.GetValueAsDouble());
    case ParameterStorageType::String: return SetValueAsString(other.GetValueAsString());
    case ParameterStorageType::ElementId: return SetValueAsElementId(other.GetValueAsElementId());
    case ParameterStorageType::None: break;
    }
    return false;
}

ParameterImpl::ParameterImpl(const FamilyParameterData& data)
    : m_uid(data.definition), m_type(data.storageType), m_readOnly(data.readOnly), m_int(data.intValue),
      m_double(data.doubleValue), m_string(data.stringValue), m_id(data.elementIdValue)
{
}

// The identity and the string are moved out of the data; the other members are plain values or ids
// and are copied.
ParameterImpl::ParameterImpl(FamilyParameterData&& data)
    : m_uid(std::move(data.definition)), m_type(data.storageType), m_readOnly(data.readOnly), m_int(data.intValue),
      m_double(data.doubleValue), m_string(std::move(data.stringValue)), m_id(data.elementIdValue)
{
}

// Copies the raw fields, not the type-checked getters, so even unused slots survive the trip
// through FamilyParameterData.
FamilyParameterData ParameterImpl::ToData() const
{
    FamilyParameterData d;
    d.definition = m_uid;
    d.storageType = m_type;
    d.intValue = m_int;
    d.doubleValue = m_double;
    d.stringValue = m_string;
    d.elementIdValue = m_id;
    d.readOnly = m_readOnly;
    return d;
}

void ParameterImpl::Write(CborWriter& out) const
{
    // ParameterDataToCbor(ToData())'s map.
    const bool hasValue = m_type != ParameterStorageType::None;
    const int start = out.BeginMap();
    out.Key("definition");
    out.Uid(m_uid);
    out.Key("storage");
    out.Int(int(m_type));
    if (hasValue)
        out.Key("value");
    switch (m_type) {
    case ParameterStorageType::Int: out.Int(m_int); break;
    case ParameterStorageType::Double: out.Double(m_double); break;
    case ParameterStorageType::String: out.Text(m_string); break;
    case ParameterStorageType::ElementId: out.Id(m_id); break;
    case ParameterStorageType::None: break;
    }
    out.Key("readOnly");
    out.Bool(m_readOnly);
    // The entry count is given only when the map is closed, so it must match the keys written
    // above.
    out.EndMap(start, hasValue ? 4 : 3);
}

// Must use the same keys and value forms as ParameterImpl::Write, since ParameterDataFromCbor
// reads both.
QCborValue ParameterDataToCbor(const FamilyParameterData& d)
{
    QCborMap m;
    m.insert(QLatin1String("definition"), ToCbor(d.definition));
    m.insert(QLatin1String("storage"), int(d.storageType));
    switch (d.storageType) {
    case ParameterStorageType::Int: m.insert(QLatin1String("value"), qint64(d.intValue)); break;
    case ParameterStorageType::Double: m.insert(QLatin1String("value"), d.doubleValue); break;
    case ParameterStorageType::String: m.insert(QLatin1String("value"), Q(d.stringValue)); break;
    // The id is stored as a plain integer under the same key as the other types; the storage code
    // tells the reader how to take it.
    case ParameterStorageType::ElementId: m.insert(QLatin1String("value"), qint64(d.elementIdValue.AsInt64())); break;
    case ParameterStorageType::None: break;
    }
    m.insert(QLatin1String("readOnly"), d.readOnly);
    return m;
}

bool ParameterDataFromCbor(const QCborValue& value, FamilyParameterData& d, QString* error)
{
    // toMap gives an empty map for a value of another kind, so isMap is passed along to tell a
    // wrong value from a map that is really empty.
    CborReader r(value.toMap(), QStringLiteral("参数"), value.isMap());
    return ParameterDataFromCbor(r, d, error);
}

// Fills d only on success; on failure it is left as it was and error, which must not be null, gets
// the text.
bool ParameterDataFromCbor(CborReader& r, FamilyParameterData& d, QString* error)
{
    if (!r.IsMap()) {
        *error = QStringLiteral("参数不是映射");
        return false;
    }
    // Reads into a local first, so a failure halfway cannot leave the caller with mixed data.
    FamilyParameterData out;
    out.definition = r.Uid("definition");
    const qint64 storage = r.Int("storage");
    out.readOnly = r.Bool("readOnly");
    // Codes 1 to 4 are accepted; 0 or 5, for example, fails the reader. The cast below still runs
    // then, but its result goes no further.
    if (r.Ok() && (storage < 1 || storage > 4))
        r.Fail(QStringLiteral("存储类型%1未知").arg(storage));
    out.storageType = static_cast<ParameterStorageType>(storage);
    // The value can be read only once the storage type is known to be good, because the type
    // decides which form to expect.
    if (r.Ok()) {
        switch (out.storageType) {
        case ParameterStorageType::Int: out.intValue = r.Int("value"); break;
        case ParameterStorageType::Double: out.doubleValue = r.Double("value"); break;
        case ParameterStorageType::String: out.stringValue = r.Str("value"); break;
        case ParameterStorageType::ElementId: out.elementIdValue = r.Id("value"); break;
        case ParameterStorageType::None: break;
        }
    }
    if (!r.Ok()) {
        *error = r.Error();
        return false;
    }
    d = std::move(out);
    return true;
}

// A linear search in table order. The result points into the vector, so adding or replacing
// parameters can invalidate it. The const_cast lets const lookups and the changing methods share
// one search.
ParameterImpl* ParameterSet::Find(const UniIdentity& uid) const
{
    for (const ParameterImpl& p : m_parameters) {
        if (p.GetDefinitionUid() == uid)
            return const_cast<ParameterImpl*>(&p);
    }
    return nullptr;
}

// Returns a copy or null; editing the copy changes nothing until it goes back through
// SetParameter.
OwnerPtr<IParameter> ParameterSet::GetParameterByUid(const UniIdentity& definitionUid) const
{
    const ParameterImpl* p = Find(definitionUid);
    return p ? p->Clone() : nullptr;
}

std::vector<OwnerPtr<IParameter>> ParameterSet::GetAllParameters() const
{
    std::vector<OwnerPtr<IParameter>> all;
    all.reserve(m_parameters.size());
    for (const ParameterImpl& p : m_parameters)
        all.push_back(p.Clone());
    return all;
}

// Checks in turn that the parameter exists, has the same storage type, is not locked and accepts
// the value. The first failed check sets the error text and leaves the element untouched.
bool ParameterSet::SetParameter(const IParameter& parameter, std::wstring* errorText)
{
    auto fail = [&](const std::wstring& text) {
        // The text is optional; callers may pass null and go by the return value.
        if (errorText)
            *errorText = text;
        return false;
    };
    ParameterImpl* target = Find(parameter.GetDefinitionUid());
    if (!target)
        return fail(L"构件没有参数“" + parameter.GetDefinitionUid().GetName() + L"”");
    if (target->GetStorageType() != parameter.GetStorageType())
        return fail(L"参数“" + target->GetDefinitionUid().GetName() + L"”的类型不符");
    // An override can lock a parameter that is writable by itself, but it cannot unlock a
    // read-only one.
    const IParameterOverride* o = GetParameterOverride(parameter.GetDefinitionUid());
    if (target->IsReadOnly() || (o && o->IsReadOnly()))
        return fail(L"参数“" + target->GetDefinitionUid().GetName() + L"”是只读的");
    // Tries the value on a copy first. A NaN for a Double passes the type check but fails here,
    // before Touch, so no change is recorded for a refused value.
    ParameterImpl probe(*target);
    if (!probe.AssignValue(parameter))
        return fail(L"参数“" + target->GetDefinitionUid().GetName() + L"”的值无效");
    m_owner->Touch();
    target->AssignValue(parameter);
    return true;
}

// Refuses an invalid parameter and one whose identity is already in the table, so Find has a
// single match for parameters added here.
bool ParameterSet::AddParameter(const IParameter& parameter, bool readOnly)
{
    if (!IParameter::IsValidParameter(&parameter) || Find(parameter.GetDefinitionUid()))
        return false;
    m_owner->Touch();
    // The read-only flag comes from the argument, not from the parameter passed in.
    ParameterImpl p(parameter.GetDefinitionUid(), parameter.GetStorageType(), readOnly);
    p.AssignValue(parameter);
    m_parameters.push_back(std::move(p));
    return true;
}

bool ParameterSet::AddParameterOverride(OwnerPtr<IParameterOverride> overrider)
{
    if (!overrider)
        return false;
    m_owner->Touch();
    // Keyed by GUID, so a second override for the same parameter replaces the first. The parameter
    // itself need not be in the table.
    m_overrides.Edit()[overrider->GetParameterUid().GetGuid()] = std::move(overrider);
    return true;
}

// The set keeps ownership; replacing the override or reloading the table ends the pointer's life.
const IParameterOverride* ParameterSet::GetParameterOverride(const UniIdentity& parameterUid) const
{
    const auto it = m_overrides.Get().find(parameterUid.GetGuid());
    return it == m_overrides.Get().end() ? nullptr : it->second.get();
}

bool ParameterSet::IsParameterVisible(const UniIdentity& parameterUid) const
{
    // An unknown parameter counts as not visible, while a known one without an override is
    // visible.
    if (!Find(parameterUid))
        return false;
    const IParameterOverride* o = GetParameterOverride(parameterUid);
    return !o || o->IsVisible();
}

// Looks at neither the parameter's own read-only flag nor its override, which sets it apart from
// SetParameter. It takes Double parameters and finite values only, and checks both before Touch.
bool ParameterSet::SetOutputValue(const UniIdentity& uid, double value)
{
    ParameterImpl* target = Find(uid);
    if (!target || target->GetStorageType() != ParameterStorageType::Double || !std::isfinite(value))
        return false;
    m_owner->Touch();
    target->SetValueAsDouble(value);
    return true;
}

// Pointers from an earlier Find are dead after this. Overrides stay, even those whose parameter is
// no longer in the list.
void ParameterSet::ReplaceParameters(const std::vector<FamilyParameterData>& parameters)
{
    m_owner->Touch();
    m_parameters.clear();
    m_parameters.reserve(parameters.size());
    for (const FamilyParameterData& d : parameters)
        m_parameters.emplace_back(d);
}

std::vector<FamilyParameterData> ParameterSet::ToData() const
{
    std::vector<FamilyParameterData> data;
    data.reserve(m_parameters.size());
    for (const ParameterImpl& p : m_parameters)
        data.push_back(p.ToData());
    return data;
}

// Parameters are saved in table order, and Load adds them back in that order.
QCborMap ParameterSet::Save() const
{
    QCborArray parameters;
    for (const ParameterImpl& p : m_parameters)
        parameters.append(ParameterDataToCbor(p.ToData()));
    QCborArray overrides;
    for (const auto& [guid, o] : m_overrides.Get()) {
        QCborMap m;
        m.insert(QLatin1String("parameter"), ToCbor(o->GetParameterUid()));
        m.insert(QLatin1String("visible"), o->IsVisible());
        m.insert(QLatin1String("readOnly"), o->IsReadOnly());
        // The extra keys exist only on this kind of override. LoadOverride therefore treats them
        // as optional and uses false or an empty name when they are absent. A validator has no key
        // and is not saved.
        if (const auto* cvo = dynamic_cast<const cv::CvSimplifiedParameterOverrider*>(o.get())) {
            m.insert(QLatin1String("valueOverridden"), cvo->IsValueOverridden());
            m.insert(QLatin1String("shownInSchedule"), cvo->IsShownInSchedule());
            m.insert(QLatin1String("typeParameter"), cvo->IsTypeParameter());
            m.insert(QLatin1String("displayName"), Q(cvo->GetDisplayName()));
            m.insert(QLatin1String("required"), cvo->IsRequired());
        }
        overrides.append(m);
    }
    QCborMap map;
    map.insert(QLatin1String("parameters"), parameters);
    map.insert(QLatin1String("overrides"), overrides);
    return map;
}

void ParameterSet::Write(CborWriter& out) const
{
    const int start = out.BeginMap();
    out.Key("parameters");
    // The array length goes out ahead of its elements, so exactly that many parameters must
    // follow.
    out.Array(m_parameters.size());
    for (const ParameterImpl& p : m_parameters)
        p.Write(out);
    out.Key("overrides");
    // Skips building the whole table again through Save in the case without overrides, yet still
    // writes the key, so the map has its two entries either way.
    if (m_overrides.Empty()) {
        out.Array(0);
    } else {
        QCborMap saved = Save(); // overrides are few; their form is written once, in Save
        out.Value(saved.value(QLatin1String("overrides")));
    }
    out.EndMap(start, 2);
}

// Replaces the table's contents without calling Touch; errors reach the caller through the reader,
// not a return value.
void ParameterSet::Load(CborReader& reader, const char* key)
{
    // Both parts are emptied first, because the callbacks below only add entries.
    m_parameters.clear();
    m_overrides.Clear();
    CborReader r = reader.SubMap(key, QStringLiteral("参数表"));
    r.EachMap("parameters", QStringLiteral("参数"), [&](CborReader& v) {
        FamilyParameterData d;
        QString error;
        if (!ParameterDataFromCbor(v, d, &error)) {
            // The error goes to the table's reader, and returning false reports the entry as bad.
            r.Fail(error);
            return false;
        }
        m_parameters.emplace_back(std::move(d));
        return true;
    });
    r.EachMap("overrides", QStringLiteral("参数覆盖"), [&](CborReader& o) { return LoadOverride(r, o); });
    // The sub-reader keeps its own error, so it has to be handed up or the element's reader would
    // not show the failure.
    if (!r.Ok())
        reader.Fail(r.Error());
    reader.EndSubMap(key, r);
}

// Reads a single override. The identity, visible and readOnly are read as required, the rest with
// defaults.
bool ParameterSet::LoadOverride(CborReader& table, CborReader& o)
{
    const UniIdentity uid = o.Uid("parameter");
    const bool visible = o.Bool("visible");
    const bool readOnly = o.Bool("readOnly");
    const bool valueOverridden = o.BoolOr("valueOverridden", false);
    const bool shownInSchedule = o.BoolOr("shownInSchedule", false);
    const bool typeParameter = o.BoolOr("typeParameter", false);
    const std::wstring displayName = o.StrOr("displayName", std::wstring());
    const bool required = o.BoolOr("required", false);
    // An override is found by its parameter's GUID; without one it overrides nothing and
    // could not be made (the table would hold a null entry).
    if (o.Ok() && !uid.IsValid())
        o.Fail(QStringLiteral("没有参数标识"));
    if (!o.Ok()) {
        // Moves the entry's error up to the table, from where Load passes it on to the element's
        // reader.
        table.Fail(o.Error());
        return false;
    }
    // Whatever class an override had when saved, it comes back as this one. The last argument is
    // the validator, null because the saved form has none.
    m_overrides.Edit()[uid.GetGuid()] = cv::CvSimplifiedParameterOverrider::Create(
        uid, visible, readOnly, valueOverridden, shownInSchedule, typeParameter, displayName, required, nullptr);
    return true;
}

} // namespace qolt::model_detail

namespace cv {

// Returns null for an invalid identity, so callers must check the result or, like LoadOverride,
// the identity beforehand. Takes ownership of the validator, which may be null.
qolt::OwnerPtr<CvSimplifiedParameterOverrider> CvSimplifiedParameterOverrider::Create(
    const qolt::UniIdentity& parameterUid, bool isVisible, bool isReadOnly, bool isValueOverridden,
    bool isShownInSchedule, bool isTypeParameter, const std::wstring& displayName, bool isRequired,
    qolt::OwnerPtr<qolt::IParameterValidator> validator)
{
    if (!parameterUid.IsValid())
        return nullptr;
    qolt::OwnerPtr<CvSimplifiedParameterOverrider> o(new CvSimplifiedParameterOverrider());
    o->m_uid = parameterUid;
    o->m_isVisible = isVisible;
    o->m_isReadOnly = isReadOnly;
    o->m_isValueOverridden = isValueOverridden;
    o->m_isShownInSchedule = isShownInSchedule;
    o->m_isTypeParameter = isTypeParameter;
    o->m_displayName = displayName;
    o->m_isRequired = isRequired;
    o->m_validator = std::move(validator);
    return o;
}

qolt::OwnerPtr<qolt::IParameterOverride> CvSimplifiedParameterOverrider::Clone() const
{
    // The validator is cloned as well, since each override owns its own; a missing one stays null.
    return Create(m_uid, m_isVisible, m_isReadOnly, m_isValueOverridden, m_isShownInSchedule, m_isTypeParameter,
                  m_displayName, m_isRequired, m_validator ? m_validator->Clone() : nullptr);
}

} // namespace cv
