// Style and material elements.
#pragma once
#include "ElementState.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/GraphicsCodec.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsStyle.h"
#include "qolt/IGraphicsStyleData.h"

namespace qolt::model_detail {

// An element that holds one graphics data value: a style or a material. Traits name the
// interface, the data type, the element kind and category, the key of the data in the element's
// state, its codec and the text of a failed load.
template <typename Traits>
class GraphicsDataElementImpl : public ElementImpl<typename Traits::Interface> {
public:
    using ElementTraits = Traits;
    using DataType = typename Traits::Data;
    using Base = ElementImpl<typename Traits::Interface>;
    using Base::Base;

    ElementKind Kind() const override { return Traits::kKind; }
    // Lends the held data without copying it; the pointer lasts only until SetData or LoadState
    // replaces the data.
    const DataType* Data() const { return m_data.get(); }

    // Null data is refused; anything else replaces the data in one recorded change.
    bool SetData(OwnerPtr<DataType> data)
    {
        if (!data)
            return false;
        // Touch belongs to a base that depends on Traits, so the compiler finds it only through
        // this->.
        this->Touch();
        m_data = std::move(data);
        return true;
    }
    // Hands out a copy, so that editing it leaves the element alone; the edited copy takes effect
    // through SetData.
    OwnerPtr<DataType> CloneData() const { return m_data ? m_data->Clone() : nullptr; }

protected:
    void SaveState(QCborMap& map) const override
    {
        if (m_data)
            map.insert(QLatin1String(Traits::kKey), Traits::ToCbor(*m_data));
    }
    void LoadState(CborReader& reader) override
    {
        // Replaces the held data before the result is checked, so a failed load leaves the element
        // without data rather than with the old value.
        m_data = Traits::FromCbor(reader.Value(Traits::kKey));
        if (!m_data)
            reader.Fail(Traits::InvalidText());
    }

private:
    OwnerPtr<DataType> m_data;
};

// The values and functions are static, so the template uses them without an object.
// CreateDataElement also reads Category() through ElementTraits when it names a new style.
struct GraphicsStyleTraits {
    using Interface = IGraphicsStyle;
    using Data = IGraphicsStyleData;
    static constexpr ElementKind kKind = ElementKind::GraphicsStyle;
    // SaveState writes and LoadState reads under this one key, so changing it would leave styles
    // saved under the old key unreadable.
    static constexpr const char* kKey = "style";
    static const UniIdentity& Category() { return BuiltInCategoryUniIdentities::BICU_GRAPHICS_STYLE; }
    static QCborValue ToCbor(const Data& data) { return GraphicsCodec::StyleDataToCbor(data); }
    static OwnerPtr<Data> FromCbor(const QCborValue& value) { return GraphicsCodec::StyleDataFromCbor(value); }
    static QString InvalidText() { return QStringLiteral("图形样式数据无效"); }
};

// Offers the same member names as GraphicsStyleTraits, since the template uses them by name; a
// further kind of data element needs the full set too.
struct GraphicsMaterialTraits {
    using Interface = IGraphicsMaterial;
    using Data = IGraphicsMaterialData;
    static constexpr ElementKind kKind = ElementKind::GraphicsMaterial;
    static constexpr const char* kKey = "material";
    static const UniIdentity& Category() { return BuiltInCategoryUniIdentities::BICU_GRAPHICS_MATERIAL; }
    static QCborValue ToCbor(const Data& data) { return GraphicsCodec::MaterialDataToCbor(data); }
    static OwnerPtr<Data> FromCbor(const QCborValue& value) { return GraphicsCodec::MaterialDataFromCbor(value); }
    static QString InvalidText() { return QStringLiteral("材质数据无效"); }
};

// Adds the interface's own names for CloneData and SetData; with a null argument SetStyleData
// returns false and the old data stays.
class GraphicsStyleImpl final : public GraphicsDataElementImpl<GraphicsStyleTraits> {
public:
    using GraphicsDataElementImpl::GraphicsDataElementImpl;
    OwnerPtr<IGraphicsStyleData> GetStyleData() const override { return CloneData(); }
    bool SetStyleData(OwnerPtr<IGraphicsStyleData> data) override { return SetData(std::move(data)); }
};

// GetMaterialData gives null while no data has been set, because CloneData does.
class GraphicsMaterialImpl final : public GraphicsDataElementImpl<GraphicsMaterialTraits> {
public:
    using GraphicsDataElementImpl::GraphicsDataElementImpl;
    OwnerPtr<IGraphicsMaterialData> GetMaterialData() const override { return CloneData(); }
    bool SetMaterialData(OwnerPtr<IGraphicsMaterialData> data) override { return SetData(std::move(data)); }
};

} // namespace qolt::model_detail
