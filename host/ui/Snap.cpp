// qolt::ISnap: where a pick snapped to.
#include "qolt/ISnap.h"

namespace qolt {

namespace {
// Holds the result of a snap and the settings for snapping as two small objects behind interfaces.
// A snap cannot change after construction, while a context has setters; both come from the Create
// functions below, and Clone gives the caller an independent object.
class Snap final : public ISnap {
public:
    Snap(SnapType type, const Vector3d& point, const ElementId& elementId) : m_type(type), m_point(point), m_elementId(elementId) {}
    SnapType GetSnapType() const override { return m_type; }
    Vector3d GetSnappedPoint() const override { return m_point; }
    ElementId GetElementId() const override { return m_elementId; }
    OwnerPtr<ISnap> Clone() const override { return NewOwner<Snap>(m_type, m_point, m_elementId); }

private:
    SnapType m_type;
    Vector3d m_point;
    ElementId m_elementId;
};

class SnapContext final : public ISnapContext {
public:
    // Copies the settings member by member; the preprocessor pointer is copied as it is, so both
    // contexts then use the same preprocessor.
    OwnerPtr<ISnapContext> Clone() const override { return NewOwner<SnapContext>(*this); }
    bool IsSnapEnabled() const override { return m_enabled; }
    void SetSnapEnabled(bool enabled) override { m_enabled = enabled; }
    int GetTolerancePixels() const override { return m_tolerance; }
    // Negative tolerances become 0: -5 is stored as 0.
    void SetTolerancePixels(int pixels) override { m_tolerance = pixels < 0 ? 0 : pixels; }
    ISnapCandidatesPreprocessor* GetSnapCandidatesPreprocessor() const override { return m_preprocessor; }
    void SetSnapCandidatesPreprocessor(ISnapCandidatesPreprocessor* p) override { m_preprocessor = p; }

private:
    bool m_enabled = true;
    int m_tolerance = 8;
    // Not owned: it is never deleted here, so whoever sets it must keep it alive while it is in
    // use.
    ISnapCandidatesPreprocessor* m_preprocessor = nullptr;
};
} // namespace

OwnerPtr<ISnap> ISnap::Create(SnapType type, const Vector3d& point, const ElementId& elementId)
{
    // Without a snap there is no element to name, so a passed id is dropped; the point is kept.
    return NewOwner<Snap>(type, point, type == SnapType::None ? ElementId::InvalidID : elementId);
}

OwnerPtr<ISnapContext> ISnapContext::Create()
{
    return NewOwner<SnapContext>();
}

} // namespace qolt
