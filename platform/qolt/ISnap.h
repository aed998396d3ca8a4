// qolt::ISnap: where a pick snapped to, and the candidates it may snap to.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/OwnerPtr.h"
#include "qolt/Vector3d.h"

#include <vector>

namespace qolt {

enum class SnapType : int {
    None = 0,     // the raw point on the pick plane
    Vertex = 1,   // a vertex of an element's graphics
};

// Where a pick snapped to.
class ISnap {
public:
    virtual ~ISnap() = default;
    static OwnerPtr<ISnap> Create(SnapType type, const Vector3d& point, const ElementId& elementId);
    virtual SnapType GetSnapType() const = 0;
    virtual Vector3d GetSnappedPoint() const = 0;
    // The element snapped to; InvalidID for SnapType::None.
    virtual ElementId GetElementId() const = 0;
    virtual OwnerPtr<ISnap> Clone() const = 0;
};

// A point a pick may snap to.
struct SnapCandidate {
    SnapType type = SnapType::Vertex;
    Vector3d point;
    ElementId elementId;
};

// Lets an action filter or reorder the snap candidates before the nearest one is taken.
class ISnapCandidatesPreprocessor {
public:
    virtual ~ISnapCandidatesPreprocessor() = default;
    virtual void Process(std::vector<SnapCandidate>& candidates) = 0;
};

// How a pick snaps: on or off, the tolerance in pixels, and an optional preprocessor (borrowed;
// it must outlive the pick).
class ISnapContext {
public:
    virtual ~ISnapContext() = default;
    static OwnerPtr<ISnapContext> Create();
    virtual OwnerPtr<ISnapContext> Clone() const = 0;

    virtual bool IsSnapEnabled() const = 0;
    virtual void SetSnapEnabled(bool enabled) = 0;
    virtual int GetTolerancePixels() const = 0;
    virtual void SetTolerancePixels(int pixels) = 0;
    virtual ISnapCandidatesPreprocessor* GetSnapCandidatesPreprocessor() const = 0;
    virtual void SetSnapCandidatesPreprocessor(ISnapCandidatesPreprocessor* preprocessor) = 0;
};

} // namespace qolt
