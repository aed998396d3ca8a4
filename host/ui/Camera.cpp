// A canvas's camera: projection, zoom, pan and orbit.
#include "Camera.h"

#include <algorithm>
#include <cmath>

namespace qolt {

namespace {
// Converts between world points and canvas pixels and moves the viewpoint for zoom, pan and orbit.
// Projection goes through a Projector snapshot and PixelRay is its inverse; both use the same axes
// and pixel scale, so a change to one needs the matching change to the other. Orthographic views
// zoom by their window height, perspective views by moving the position. The formulas rely on
// m_direction and m_up being perpendicular unit vectors, which SetDirections maintains, and on a
// viewport of at least one pixel.
constexpr double kPi = 3.14159265358979323846;
}

Camera::Camera() = default;

bool Camera::GetAllParameters(CameraType& type, Vector3d& position, Vector3d& direction, Vector3d& upDirection,
                              double& aspectRatio, double& nearDist, double& farDist, double& fieldOfView,
                              double& orthoWindowHeight) const
{
    type = m_type;
    position = m_position;
    direction = m_direction;
    upDirection = m_up;
    aspectRatio = GetAspectRatio();
    nearDist = m_near;
    farDist = m_far;
    fieldOfView = m_fov;
    orthoWindowHeight = m_orthoHeight;
    return true;
}

double Camera::GetAspectRatio() const
{
    return m_height > 0 ? double(m_width) / double(m_height) : 1.0;
}

bool Camera::SetDirections(const Vector3d& direction, const Vector3d& upDirection)
{
    const Vector3d d = direction.Normalized();
    // Written as a negation so that a NaN length is refused too. A normalised vector has length 1,
    // so 0.5 merely tells it from a zero one.
    if (!(d.Length() > 0.5))
        return false;
    // Removes the part of upDirection that lies along d. For d = (0, 0, -1) and up = (0, 1, 0.5)
    // the dot product is -0.5, which leaves (0, 1, 0).
    Vector3d up = upDirection - d * upDirection.Dot(d);
    if (up.Length() < 1e-9) {
        // Any perpendicular will do; prefer the one nearest to +Z, else +Y.
        const Vector3d z(0, 0, 1);
        up = z - d * z.Dot(d);
        if (up.Length() < 1e-9)
            up = Vector3d(0, 1, 0) - d * d.Y();
    }
    m_direction = d;
    m_up = up.Normalized();
    return true;
}

bool Camera::SetNearFar(double nearDist, double farDist)
{
    // Perspective projection divides by a depth clamped to the near distance, so that must stay
    // above zero. A refused pair changes neither value.
    if (!(nearDist > 0 && farDist > nearDist))
        return false;
    m_near = nearDist;
    m_far = farDist;
    return true;
}

bool Camera::SetFieldOfView(double degrees)
{
    // Half this angle goes into a tangent and a sine, which give no usable focal length or
    // distance at 0 or 180 degrees.
    if (!(degrees >= 1 && degrees <= 179))
        return false;
    m_fov = degrees;
    return true;
}

bool Camera::SetOrthoWindowHeight(double height)
{
    if (!(height > 0) || !std::isfinite(height))
        return false;
    m_orthoHeight = height;
    return true;
}

void Camera::SetViewportSize(int width, int height)
{
    // The floor of 1 keeps the aspect ratio and both pixel scales above zero for a widget without
    // size.
    m_width = std::max(1, width);
    m_height = std::max(1, height);
}

Vector3d Camera::GetRightDirection() const
{
    return m_direction.Cross(m_up).Normalized();
}

double Camera::pixelsPerUnitOrtho() const
{
    return m_height / m_orthoHeight;
}

double Camera::focalPixels() const
{
    // m_fov is the full vertical angle in degrees, and pi / 360 halves and converts it in one
    // step. At 45 degrees and 600 pixels this is 300 / tan(22.5°), about 724.
    return (m_height / 2.0) / std::tan(m_fov * kPi / 360.0);
}

Camera::Projector Camera::GetProjector() const
{
    return GetProjector(m_near);
}

Camera::Projector Camera::GetProjector(double nearDist) const
{
    Projector p;
    p.m_position = m_position;
    p.m_right = GetRightDirection();
    p.m_up = m_up;
    p.m_direction = m_direction;
    p.m_orthographic = m_type == CameraType::Orthographic;
    p.m_scale = p.m_orthographic ? pixelsPerUnitOrtho() : focalPixels();
    p.m_near = nearDist;
    p.m_halfWidth = m_width / 2.0;
    p.m_halfHeight = m_height / 2.0;
    return p;
}

Camera::Projected Camera::Projector::operator()(const Vector3d& point) const
{
    const Vector3d v = point - m_position;
    const double x = v.Dot(m_right);
    const double y = v.Dot(m_up);
    Projected p;
    p.depth = v.Dot(m_direction);
    if (m_orthographic) {
        p.x = m_halfWidth + x * m_scale;
        p.y = m_halfHeight - y * m_scale;
        // A parallel projection has no near limit here: a point behind the position still counts
        // as in front, with a negative depth.
        p.inFront = true;
    } else {
        p.inFront = p.depth > m_near;
        // The clamp avoids dividing by zero or a negative depth. For a clamped point the pixel is
        // not a true position, which is why inFront goes with it.
        const double z = std::max(p.depth, m_near);
        p.x = m_halfWidth + x * m_scale / z;
        p.y = m_halfHeight - y * m_scale / z;
    }
    return p;
}

Camera::Projected Camera::Project(const Vector3d& point) const
{
    return GetProjector()(point);
}

void Camera::PixelRay(double px, double py, Vector3d& origin, Vector3d& direction) const
{
    const Vector3d right = GetRightDirection();
    // Offsets from the canvas centre, with y turned upwards. In an 800 by 600 view, pixel (400,
    // 300) gives 0 and 0, so its ray runs along m_direction.
    const double dx = px - m_width / 2.0;
    const double dy = m_height / 2.0 - py;
    if (m_type == CameraType::Orthographic) {
        const double s = pixelsPerUnitOrtho();
        origin = m_position + right * (dx / s) + m_up * (dy / s);
        direction = m_direction;
    } else {
        const double f = focalPixels();
        origin = m_position;
        direction = (m_direction + right * (dx / f) + m_up * (dy / f)).Normalized();
    }
}

void Camera::Fit(const Box3d& box)
{
    if (box.IsEmpty())
        return;
    const Vector3d center = box.GetCenter();
    const Vector3d size = box.GetMax() - box.GetMin();
    const double radius = std::max(size.Length() / 2.0, 1.0);
    const Vector3d right = GetRightDirection();
    // Extent of the box across the view, from its corners.
    double halfW = 0, halfH = 0;
    // The bits of i choose the minimum or maximum on each axis: i = 5 is maximum X, minimum Y,
    // maximum Z.
    for (int i = 0; i < 8; ++i) {
        const Vector3d c((i & 1) ? box.GetMax().X() : box.GetMin().X(), (i & 2) ? box.GetMax().Y() : box.GetMin().Y(),
                         (i & 4) ? box.GetMax().Z() : box.GetMin().Z());
        const Vector3d v = c - center;
        halfW = std::max(halfW, std::fabs(v.Dot(right)));
        halfH = std::max(halfH, std::fabs(v.Dot(m_up)));
    }
    halfW = std::max(halfW, 1.0);
    halfH = std::max(halfH, 1.0);
    if (m_type == CameraType::Orthographic) {
        // Twice the half extent plus a tenth as margin, for whichever side is tighter. With halfW
        // 2000, halfH 500 and an aspect of 4:3 this is 2.2 * max(500, 1500) = 3300.
        m_orthoHeight = 2.2 * std::max(halfH, halfW / GetAspectRatio());
        // Distance does not affect the size in a parallel view; it only has to place the box
        // between near and far, and far is twice this distance.
        m_position = center - m_direction * (radius * 4.0 + 1000.0);
        m_near = 1.0;
        m_far = radius * 8.0 + 2000.0;
    } else {
        const double halfFov = m_fov * kPi / 360.0;
        // At radius / sin(halfFov) the sphere around the box just touches the view cone, and 5
        // percent is added. Radius 1000 at 45 degrees gives about 2744.
        const double distance = radius / std::sin(halfFov) * 1.05;
        m_position = center - m_direction * distance;
        // At wide angles the distance falls below two radii and the first term turns negative; the
        // second keeps near above zero.
        m_near = std::max(distance - radius * 2.0, distance / 1000.0);
        m_far = distance + radius * 2.0;
    }
}

void Camera::Zoom(double factor)
{
    if (!(factor > 0))
        return;
    if (m_type == CameraType::Orthographic) {
        m_orthoHeight /= factor;
    } else {
        // Move towards what the camera looks at; keep a tenth of the way at least.
        const double step = (m_far + m_near) / 2.0 * (1.0 - 1.0 / factor) * 0.5;
        // A factor of 1.2 moves by a twelfth of the middle distance between near and far; a factor
        // below 1 makes the step negative and backs away.
        m_position += m_direction * step;
    }
}

void Camera::Pan(double dxPixels, double dyPixels)
{
    // Perspective has no single scale, so the one at the middle depth between near and far is
    // used: what lies there follows the mouse.
    const double unitsPerPixel =
        m_type == CameraType::Orthographic ? 1.0 / pixelsPerUnitOrtho() : ((m_near + m_far) / 2.0) / focalPixels();
    m_position += GetRightDirection() * (-dxPixels * unitsPerPixel) + m_up * (dyPixels * unitsPerPixel);
}

void Camera::ZoomAt(double factor, double px, double py)
{
    if (!(factor > 0))
        return;
    Vector3d before, rayDirection;
    PixelRay(px, py, before, rayDirection);
    if (m_type == CameraType::Orthographic) {
        m_orthoHeight /= factor;
        Vector3d after;
        PixelRay(px, py, after, rayDirection);
        // The same pixel now maps to another origin. Shifting by the difference puts the earlier
        // point back under the cursor.
        m_position += before - after;
        return;
    }
    // Move along the ray through the cursor, the same share of the way as Zoom moves.
    const double step = (m_far + m_near) / 2.0 * (1.0 - 1.0 / factor) * 0.5;
    m_position += rayDirection * step;
}

namespace {
// Rodrigues' rotation of v about the unit axis by angle (radians).
Vector3d rotated(const Vector3d& v, const Vector3d& axis, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + axis.Cross(v) * s + axis * (axis.Dot(v) * (1 - c));
}
} // namespace

void Camera::Orbit(double dxPixels, double dyPixels, const Vector3d& pivot)
{
    const double perPixel = kPi / 400.0; // half a turn across 400 pixels
    const Vector3d z(0, 0, 1);
    Vector3d offset = m_position - pivot;
    Vector3d direction = m_direction;
    Vector3d up = m_up;
    const double yaw = -dxPixels * perPixel;
    // Offset, direction and up are turned by the same rotations, so the pivot keeps its place on
    // the screen.
    offset = rotated(offset, z, yaw);
    direction = rotated(direction, z, yaw);
    up = rotated(up, z, yaw);
    const Vector3d right = direction.Cross(up).Normalized();
    const double pitch = -dyPixels * perPixel;
    const Vector3d pitchedUp = rotated(up, right, pitch);
    // When the limit is reached only the pitch is dropped; the yaw above still applies.
    if (pitchedUp.Dot(z) > 0.02) { // never over the top: the view would turn upside down
        offset = rotated(offset, right, pitch);
        direction = rotated(direction, right, pitch);
        up = pitchedUp;
    }
    m_position = pivot + offset;
    // Going through SetDirections makes up perpendicular again, so rounding errors do not build up
    // over a long drag.
    SetDirections(direction.Normalized(), up.Normalized());
}

} // namespace qolt
