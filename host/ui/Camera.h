// A canvas's camera: projection, zoom, pan and orbit.
#pragma once
#include "qolt/Box3d.h"
#include "qolt/ICamera.h"

namespace qolt {

// A canvas's camera with the projection the canvas draws with. Pixel coordinates have their
// origin at the top left of the canvas, y down.
class Camera final : public ICamera {
public:
    Camera();

    bool GetAllParameters(CameraType& type, Vector3d& position, Vector3d& direction, Vector3d& upDirection,
                          double& aspectRatio, double& nearDist, double& farDist, double& fieldOfView,
                          double& orthoWindowHeight) const override;
    CameraType GetType() const override { return m_type; }
    Vector3d GetPosition() const override { return m_position; }
    Vector3d GetDirection() const override { return m_direction; }
    Vector3d GetUpDirection() const override { return m_up; }
    double GetAspectRatio() const override;
    double GetNearDist() const override { return m_near; }
    double GetFarDist() const override { return m_far; }
    double GetFieldOfView() const override { return m_fov; }
    double GetOrthoWindowHeight() const override { return m_orthoHeight; }

    void SetType(CameraType type) override { m_type = type; }
    void SetPosition(const Vector3d& position) override { m_position = position; }
    bool SetDirections(const Vector3d& direction, const Vector3d& upDirection) override;
    bool SetNearFar(double nearDist, double farDist) override;
    bool SetFieldOfView(double degrees) override;
    bool SetOrthoWindowHeight(double height) override;

    void SetViewportSize(int width, int height);
    int GetViewportWidth() const { return m_width; }
    int GetViewportHeight() const { return m_height; }

    struct Projected {
        double x = 0;
        double y = 0;
        double depth = 0; // distance along the viewing direction
        bool inFront = false;
    };
    Projected Project(const Vector3d& point) const;
    // Project() with the camera's directions and scale worked out once, for projecting many
    // points under one camera (a copy: it does not follow later changes of the camera).
    class Projector {
    public:
        Projected operator()(const Vector3d& point) const;

    private:
        friend class Camera;
        Vector3d m_position, m_right, m_up, m_direction;
        bool m_orthographic = true;
        double m_scale = 1; // pixels per unit (orthographic) or focal length in pixels
        double m_near = 1;
        double m_halfWidth = 0, m_halfHeight = 0;
    };
    Projector GetProjector() const;
    // The same with another near distance: what lies nearer than it counts as behind the camera.
    Projector GetProjector(double nearDist) const;
    // The ray through a pixel: origin and unit direction.
    void PixelRay(double px, double py, Vector3d& origin, Vector3d& direction) const;
    // Places the camera so that the box fills the canvas, looking along the current direction.
    void Fit(const Box3d& box);
    // Zooms about the canvas centre by factor (> 1 zooms in).
    void Zoom(double factor);
    // Zooms by factor keeping what lies under the pixel under it (the wheel at the cursor).
    void ZoomAt(double factor, double px, double py);
    // Turns the camera about the pivot: horizontal pixels about the vertical (Z) axis, vertical
    // pixels about the camera's right direction; the up direction stays above the horizon.
    void Orbit(double dxPixels, double dyPixels, const Vector3d& pivot);
    // Moves the camera by a pixel offset in the view plane.
    void Pan(double dxPixels, double dyPixels);

    Vector3d GetRightDirection() const;

private:
    double pixelsPerUnitOrtho() const;
    double focalPixels() const;

    CameraType m_type = CameraType::Orthographic;
    Vector3d m_position{0, 0, 10000};
    Vector3d m_direction{0, 0, -1};
    Vector3d m_up{0, 1, 0};
    double m_near = 1.0;
    double m_far = 1.0e6;
    double m_fov = 45.0;
    double m_orthoHeight = 10000.0;
    int m_width = 800;
    int m_height = 600;
};

} // namespace qolt
