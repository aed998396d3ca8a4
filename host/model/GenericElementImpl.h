// Levels and the other generic elements.
#pragma once
#include "ElementState.h"

#include "qolt/ILevel.h"

namespace qolt::model_detail {

// Declares the generic element and the level it may carry. The element owns the level object and
// the shape; the level points back to its element, so that its setters can call Touch there. An
// element without a level or a shape answers null for it.
class GenericElementImpl;

class LevelImpl final : public ILevel {
public:
    explicit LevelImpl(GenericElementImpl* owner) : m_owner(owner) {}
    double GetElevation() const override { return m_elevation; }
    void SetElevation(double elevation) override;
    bool IsStoreyLevel() const override { return m_storey; }
    void SetIsStoreyLevel(bool storey) override;
    IElement* GetOwnerElement() const override;

    // Open to GenericElementImpl, which fills these in directly when it makes or loads a level,
    // without the setters' calls to Touch.
    double m_elevation = 0.0;
    bool m_storey = false;

private:
    GenericElementImpl* m_owner;
};

class GenericElementImpl final : public ElementImpl<IGenericElement> {
public:
    GenericElementImpl(DocumentImpl* document, ElementId id) : ElementImpl(document, id) {}

    ElementKind Kind() const override { return ElementKind::Generic; }
    const IElementModelShape* GetElementModelShape() const override { return m_holder.m_shape ? &m_holder : nullptr; }
    ILevel* GetLevel() override { return m_level.get(); }
    const ILevel* GetLevel() const override { return m_level.get(); }
    bool SetModelShape(OwnerPtr<IGraphicsElementShape> shape) override;
    ElementId GetOwnerFamilyId() const override { return m_ownerFamilyId; }

    void MakeLevel(double elevation, bool storey);
    // Calls Touch even when the id is unchanged, unlike the level's setters.
    void SetOwnerFamilyId(const ElementId& id)
    {
        Touch();
        m_ownerFamilyId = id;
    }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    OwnerPtr<LevelImpl> m_level;
    ModelShapeHolder m_holder;
    ElementId m_ownerFamilyId;
};

} // namespace qolt::model_detail
