// qolt::IElementPosition: where a point-placed element stands.
#pragma once
#include "qolt/Vector3d.h"

namespace qolt {

// The 2-D position of a point-placed element: a location point in project coordinates (the
// point the element was placed at; its Z is kept as it was given).
class IPositionGeometry2d {
public:
    virtual ~IPositionGeometry2d() = default;
    virtual Vector3d GetLocationPoint() const = 0;
};

class IElementPosition {
public:
    virtual ~IElementPosition() = default;

    // Never null for an element that has a position.
    virtual const IPositionGeometry2d* GetPositionGeometry2d() const = 0;
    // Moves the element by offset; the graphics follow at the next regeneration
    // (cv::YarvMoveUtils::MoveElement regenerates at once).
    virtual void Translate(const Vector3d& offset) = 0;
    virtual void SetLocationPoint(const Vector3d& point) = 0;
};

} // namespace qolt
