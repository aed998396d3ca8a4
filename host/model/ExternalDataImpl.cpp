// External data of elements, and the factories of its types.
#include "ExternalDataImpl.h"

#include "ElementCore.h"

#include "cv/CvPointElementExternalData.h"

#include <mutex>

namespace qolt {

namespace {

// External data whose type no factory knows: kept as its properties, saved again unchanged.
class OpaqueExternalData final : public IExternalData {
public:
    OpaqueExternalData(std::wstring typeName, std::map<std::wstring, std::wstring> properties)
        : m_typeName(std::move(typeName)), m_properties(std::move(properties)) {}
    std::wstring GetTypeName() const override { return m_typeName; }
    std::map<std::wstring, std::wstring> GetProperties() const override { return m_properties; }
    OwnerPtr<IExternalData> Clone() const override { return NewOwner<OpaqueExternalData>(*this); }

private:
    std::wstring m_typeName;
    std::map<std::wstring, std::wstring> m_properties;
};

// The number stored under key as an id. A missing key, or text that is not wholly a number, gives
// InvalidID: "42" becomes id 42, while "4x" makes toLongLong clear ok.
ElementId IdProperty(const std::map<std::wstring, std::wstring>& properties, const wchar_t* key)
{
    const auto it = properties.find(key);
    if (it == properties.end())
        return ElementId::InvalidID;
    bool ok = false;
    const qint64 v = QString::fromStdWString(it->second).toLongLong(&ok);
    return ok ? ElementId(v) : ElementId::InvalidID;
}

// The keys have to stay the ones CvPointElementExternalData::GetProperties writes, or saved ids
// come back as InvalidID.
OwnerPtr<IExternalData> CreatePointElementData(IDocument* document, const std::map<std::wstring, std::wstring>& p)
{
    return NewOwner<cv::CvPointElementExternalData>(document, IdProperty(p, L"instanceId"),
                                                    IdProperty(p, L"workLevelId"), IdProperty(p, L"topographyId"));
}

// The mutex guards the factories map. The point element type is there from construction, so it
// needs no registration call.
struct Registry {
    std::mutex mutex;
    std::map<std::wstring, ExternalDataFactory> factories{{cv::CvPointElementExternalData::TypeName, &CreatePointElementData}};
};

Registry& GetRegistry()
{
    // Built on the first call, so a registration made during static initialisation also finds a
    // complete registry.
    static Registry registry;
    return registry;
}

// Hands out a copy of the factory, so the lock is already released when the caller runs it and a
// factory may use the registry itself.
ExternalDataFactory FindFactory(const std::wstring& typeName)
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.factories.find(typeName);
    return it == r.factories.end() ? nullptr : it->second;
}

} // namespace

void RegisterExternalDataType(const std::wstring& typeName, ExternalDataFactory factory)
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A second registration under the same type name replaces the first. Data loaded earlier as
    // opaque stays opaque until it is loaded again.
    r.factories[typeName] = factory;
}

} // namespace qolt

namespace qolt::model_detail {

// Takes ownership of data and replaces an entry of the same name. Null data and empty names are
// refused before Touch(), so a refused call leaves the element untouched; Load refuses nameless
// entries too.
bool ExternalDataComponent::RegisterExternalData(const std::wstring& name, OwnerPtr<IExternalData> data)
{
    if (!data || name.empty())
        return false;
    m_owner->Touch();
    m_data.Edit()[name] = std::move(data);
    return true;
}

bool ExternalDataComponent::UnregisterExternalData(const std::wstring& name)
{
    const auto it = m_data.Get().find(name);
    if (it == m_data.Get().end())
        return false;
    m_owner->Touch();
    // The iterator was found through Get(), so Edit() must give that same map for this erase to be
    // valid.
    m_data.Edit().erase(it);
    return true;
}

// The component keeps ownership: the pointer lasts until the entry is replaced or unregistered, or
// Load clears the map.
const IExternalData* ExternalDataComponent::GetExternalData(const std::wstring& name) const
{
    const auto it = m_data.Get().find(name);
    return it == m_data.Get().end() ? nullptr : it->second.get();
}

std::vector<std::wstring> ExternalDataComponent::GetExternalDataNames() const
{
    std::vector<std::wstring> names;
    for (const auto& [name, data] : m_data.Get())
        names.push_back(name);
    return names;
}

QCborArray ExternalDataComponent::Save() const
{
    QCborArray array;
    for (const auto& [name, data] : m_data.Get()) {
        QCborMap properties;
        for (const auto& [key, value] : data->GetProperties())
            properties.insert(Q(key), Q(value));
        QCborMap m;
        m.insert(QLatin1String("name"), Q(name));
        // Opaque data answers with the type name it was loaded with, so its entry finds its
        // factory once that type is registered.
        m.insert(QLatin1String("type"), Q(data->GetTypeName()));
        m.insert(QLatin1String("properties"), properties);
        array.append(m);
    }
    return array;
}

void ExternalDataComponent::Write(CborWriter& out) const
{
    if (m_data.Empty())
        out.Array(0);
    else
        out.Value(Save());
}

// Replaces all entries with those of the array. The first bad entry fails the reader and ends the
// loop, with the entries before it already stored.
void ExternalDataComponent::Load(CborReader& reader, const QCborArray& array, IDocument* document)
{
    m_data.Clear();
    for (const QCborValue& v : array) {
        // toMap() gives an empty map for an item that is not a map, which the check below then
        // refuses.
        CborReader r(v.toMap(), QStringLiteral("外部数据"));
        const std::wstring name = r.Str("name");
        const std::wstring type = r.Str("type");
        const QCborMap properties = r.Map("properties");
        if (!r.Ok() || name.empty()) {
            reader.Fail(r.Ok() ? QStringLiteral("外部数据没有名称") : r.Error());
            return;
        }
        std::map<std::wstring, std::wstring> props;
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            props[W(it.key().toString())] = W(it.value().toString());
        const ExternalDataFactory factory = FindFactory(type);
        OwnerPtr<IExternalData> data = factory ? factory(document, props) : nullptr;
        // Also covers a known factory that returned null: the properties are kept instead of lost.
        if (!data)
            data = NewOwner<OpaqueExternalData>(type, props);
        // When a name occurs twice in the array, the later entry wins.
        m_data.Edit()[name] = std::move(data);
    }
}

} // namespace qolt::model_detail

namespace cv {

CvPointElementExternalData::CvPointElementExternalData(qolt::IDocument* document, qolt::ElementId instanceId,
                                                       qolt::ElementId workLevelId, qolt::ElementId topographyId)
    : m_document(document), m_instanceId(instanceId), m_workLevelId(workLevelId), m_topographyId(topographyId)
{
}

std::map<std::wstring, std::wstring> CvPointElementExternalData::GetProperties() const
{
    return {{L"instanceId", std::to_wstring(m_instanceId.AsInt64())},
            {L"workLevelId", std::to_wstring(m_workLevelId.AsInt64())},
            {L"topographyId", std::to_wstring(m_topographyId.AsInt64())}};
}

qolt::OwnerPtr<qolt::IExternalData> CvPointElementExternalData::Clone() const
{
    return qolt::NewOwner<CvPointElementExternalData>(*this);
}

} // namespace cv
