// How the mouse moves a view's camera, the same in the project's canvas and the family editor's
// views: the middle button drags, the wheel zooms.
#pragma once
#include "Camera.h"

#include <QMouseEvent>
#include <QPoint>
#include <QWheelEvent>

#include <cmath>

namespace qolt {

// A drag with the middle button pans the camera, or with Shift orbits it where the view may
// orbit; a wheel turn zooms about the cursor, 1.2 times a notch. GUI thread.
class CameraNavigation {
public:
    // A middle press: the drag starts here.
    void Press(const QMouseEvent& event, bool mayOrbit)
    {
        m_orbiting = (event.modifiers() & Qt::ShiftModifier) && mayOrbit;
        m_panning = !m_orbiting;
        m_last = event.pos();
    }
    // A middle release: the drag ends.
    void Release() { m_panning = m_orbiting = false; }
    bool Dragging() const { return m_panning || m_orbiting; }

    // Moves the camera by the drag from where it last was to the pixel: orbits about pivot(),
    // asked only for an orbit, or pans.
    template <typename Pivot>
    void DragTo(Camera& camera, const QPoint& at, Pivot pivot)
    {
        const QPoint delta = at - m_last;
        m_last = at;
        if (m_orbiting)
            camera.Orbit(delta.x(), delta.y(), pivot());
        else
            camera.Pan(delta.x(), delta.y());
    }

    // Zooms the camera that placed() returns (placing it on first use) about the cursor by the
    // turn; false, and placed() not asked, for a turn of no notches.
    template <typename Placed>
    static bool Wheel(const QWheelEvent& event, Placed placed)
    {
        const double steps = event.angleDelta().y() / 120.0;
        if (steps == 0)
            return false;
        Camera& camera = placed();
        camera.ZoomAt(std::pow(1.2, steps), event.position().x(), event.position().y());
        return true;
    }

private:
    bool m_panning = false;
    bool m_orbiting = false;
    QPoint m_last;
};

} // namespace qolt
