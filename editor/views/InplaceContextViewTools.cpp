// One project view of an in-place edit: its modelling tools and the mouse and keys that drive them.
#include "InplaceContextView.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace cv {

namespace {

// Points snap to what lies this near the cursor.
constexpr double kSnapPixels = 10;

// Lengths typed in millimetres: numbers apart by commas, semicolons or blanks.
bool ParseLengths(const QString& text, std::vector<double>& out)
{
    // A run of separators counts as one, so "1200, 800" gives two parts and then 1.2 and 0.8.
    const QStringList parts =
        text.trimmed().split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    out.clear();
    for (const QString& part : parts) {
        bool ok = false;
        const double v = part.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return false;
        // Points are kept in metres; only typed text is in millimetres.
        out.push_back(v / 1000.0);
    }
    return !out.empty();
}

} // namespace

// --- tools

void InplaceContextView::SetTool(Tool tool)
{
    // There is nothing to move without a selected part, so the request ends in Select.
    if (tool == Tool::Move && m_selectedNode < 0)
        tool = Tool::Select;
    m_tool = tool;
    // Remembered apart from the selection, so that the move keeps its part even if the selection
    // changes before the second point.
    m_movingNode = tool == Tool::Move ? m_selectedNode : -1;
    m_hasCurrent = false;
    m_snap = SnapResult();
    m_typed->clear();
    m_typed->setVisible(tool != Tool::Select);
    m_unit->setVisible(tool != Tool::Select);
    // Comes after the tool is set, because SetStage emits the prompt worked out from both tool and
    // stage.
    SetStage(Stage::First);
    emit ToolChanged();
}

void InplaceContextView::SetStage(Stage stage)
{
    m_stage = stage;
    update();
    emit PromptChanged(Prompt());
}

// Steps back in two goes: a tool that has taken a point returns to its first stage, and one still
// waiting for its first point gives way to Select.
void InplaceContextView::CancelTool()
{
    if (m_tool != Tool::Select && m_stage != Stage::First) {
        SetStage(Stage::First);
        return;
    }
    SetTool(Tool::Select);
}

QRectF PromptBesideCursor(const QPointF& cursor, const QSizeF& note, const QSizeF& view)
{
    // In a view 480 wide, a note 100 wide with the cursor at x = 470 would span 486 to 586. It is
    // moved to end at 462, 8 pixels left of the cursor.
    QRectF box(cursor + QPointF(16, 20), note);
    if (box.right() > view.width())
        box.moveRight(cursor.x() - 8);
    if (box.bottom() > view.height())
        box.moveBottom(cursor.y() - 8);
    // Checked after the flips, so that a note too large for either side keeps its start visible
    // and overruns at the far edge instead.
    if (box.left() < 0)
        box.moveLeft(0);
    if (box.top() < 0)
        box.moveTop(0);
    return box;
}

QString InplaceContextView::Prompt() const
{
    switch (m_tool) {
    case Tool::Select:
        return QString();
    case Tool::Box:
        switch (m_stage) {
        case Stage::First:
            return tr("长方体：指定第一个角点（或输入 x,y[,z]）");
        case Stage::Second:
            return tr("长方体：指定对角点（或输入 宽度,深度）");
        case Stage::Third:
            // Looking straight down, the cursor cannot show a height, so a plan asks for a number
            // or a snap.
            return IsPlan() ? tr("长方体：输入高度，或捕捉到高度所在的点")
                            : tr("长方体：指定高度（或输入高度）");
        }
        break;
    case Tool::Move:
        return m_stage == Stage::First ? tr("移动：指定基点（或输入 dx,dy[,dz]）")
                                       : tr("移动：指定目标点（或输入 dx,dy[,dz]）");
    }
    return QString();
}

// Besides returning the point it records the snap, the point and the cursor, from which the paint
// steps draw the preview, the marker and the prompt.
qolt::Vector3d InplaceContextView::ToolPoint(const QPointF& pixel)
{
    const qolt::Camera& camera = Camera();
    std::vector<SnapSource> sources;
    sources.push_back({m_context ? &m_context->triangles : nullptr, ContextSnap(), false, -1});
    // The moved part's index is handed over only while the target is being sought; otherwise it is
    // -1.
    sources.push_back({&m_family, &FamilySnap(), true, m_tool == Tool::Move && m_stage == Stage::Second ? m_movingNode : -1});
    const bool box = m_tool == Tool::Box;
    // A height comes from a corner or an edge; a face behind the vertical would only mislead.
    m_snap = SnapAt(camera, pixel, kSnapPixels, sources, !(box && m_stage == Stage::Third));
    qolt::Vector3d point = m_snap.point;
    if (box && m_stage == Stage::Second) {
        // The base is flat: the far corner lies at the first one's height.
        if (m_snap.kind == SnapKind::None && !PointOnLevel(camera, pixel, m_first.Z(), &point))
            point = m_first;
        // Applies to snapped points as well: with the first corner at z = 0, snapping to a corner
        // at z = 3 still gives a far corner at 0.
        point.SetZ(m_first.Z());
    } else if (box && m_stage == Stage::Third) {
        // The height: of the point snapped to, else along the vertical through the far corner.
        const qolt::Vector3d top = m_snap.kind != SnapKind::None ? m_snap.point
                                   : IsPlan()                    ? m_second
                                                                 : PointOnVertical(camera, pixel, m_second);
        // Only the height is taken from `top`. With the far corner at (4, 3, 0), a snap to (9, 9,
        // 2.8) gives (4, 3, 2.8). In a plan without a snap the height stays that of the base, and
        // Take ignores such a click.
        point = qolt::Vector3d(m_second.X(), m_second.Y(), top.Z());
    } else if (m_snap.kind == SnapKind::None) {
        // Nothing under the cursor: the level of the insertion point, else the level of the base
        // point while moving.
        const double level = m_tool == Tool::Move && m_stage == Stage::Second ? m_first.Z() : 0.0;
        // The sight line may not meet the level, for instance when it runs parallel to it; the
        // point then falls back to the origin at that level.
        if (!PointOnLevel(camera, pixel, level, &point))
            point = qolt::Vector3d(0, 0, level);
    }
    m_current = point;
    m_hasCurrent = true;
    m_cursor = pixel;
    return point;
}

// Both clicked and typed points arrive here, so the checks on a point and the change of stage are
// the same for both.
void InplaceContextView::Take(const qolt::Vector3d& point)
{
    if (m_tool == Tool::Box) {
        switch (m_stage) {
        case Stage::First:
            m_first = point;
            SetStage(Stage::Second);
            return;
        case Stage::Second:
            // The stage is kept, so the tool goes on waiting for a usable corner.
            if (point.X() == m_first.X() || point.Y() == m_first.Y())
                return; // no area yet
            m_second = qolt::Vector3d(point.X(), point.Y(), m_first.Z());
            SetStage(Stage::Third);
            return;
        case Stage::Third: {
            if (point.Z() == m_first.Z())
                return; // no height yet
            // The height may lie below the base, so `opposite` is not necessarily the upper
            // corner.
            const qolt::Vector3d opposite(m_second.X(), m_second.Y(), point.Z());
            // Cleared together with the stage and before the signal, so no old preview remains
            // while the box is being made. The tool stays on, ready for the next box.
            m_hasCurrent = false;
            SetStage(Stage::First);
            emit BoxRequested(m_first, opposite, m_boxDrives);
            return;
        }
        }
    } else if (m_tool == Tool::Move) {
        if (m_stage == Stage::First) {
            m_first = point;
            SetStage(Stage::Second);
            return;
        }
        // Copied first, because SetTool below resets m_movingNode to -1.
        const int node = m_movingNode;
        const qolt::Vector3d offset = point - m_first;
        SetTool(Tool::Select);
        emit MoveRequested(node, offset);
    }
}

bool InplaceContextView::ApplyTyped(const QString& text)
{
    std::vector<double> v;
    if (m_tool == Tool::Select || !ParseLengths(text, v))
        return false;
    if (m_tool == Tool::Box) {
        switch (m_stage) {
        case Stage::First:
            if (v.size() != 2 && v.size() != 3)
                return false;
            // Measured from the insertion point; a missing z means its level.
            Take(qolt::Vector3d(v[0], v[1], v.size() == 3 ? v[2] : 0.0));
            return true;
        case Stage::Second:
            // Width and depth from the first corner; a negative one goes the other way.
            if (v.size() != 2 || v[0] == 0 || v[1] == 0)
                return false;
            // From a first corner at (1, 2, 0), "3000,-2000" gives a far corner at (4, 0, 0).
            Take(qolt::Vector3d(m_first.X() + v[0], m_first.Y() + v[1], m_first.Z()));
            return true;
        case Stage::Third:
            if (v.size() != 1 || v[0] == 0)
                return false;
            Take(qolt::Vector3d(m_second.X(), m_second.Y(), m_first.Z() + v[0]));
            return true;
        }
    }
    // Moving: the offset, typed at either point.
    if (v.size() != 2 && v.size() != 3)
        return false;
    const qolt::Vector3d offset(v[0], v[1], v.size() == 3 ? v[2] : 0.0);
    // With no base point yet the origin serves as one, so that Take's difference of target and
    // base is again the typed offset.
    if (m_stage == Stage::First)
        m_first = qolt::Vector3d::Zero();
    // Set directly, not through SetStage, so no prompt for a second point flashes up before Take
    // finishes the move.
    m_stage = Stage::Second;
    Take(m_first + offset);
    return true;
}

// --- input

void InplaceContextView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::MiddleButton) {
        // The second argument is false in a plan, which does not orbit.
        m_navigation.Press(*event, !IsPlan());
        return;
    }
    if (event->button() == Qt::RightButton) {
        // Leaves the tool at once from any stage, where Escape first goes back to the first one.
        if (m_tool != Tool::Select)
            SetTool(Tool::Select);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (m_tool == Tool::Select) {
        // A click beside the family gives -1 and so clears the selection.
        SelectNode(FamilyNodeAt(event->localPos()));
        return;
    }
    // The point is worked out again at the press, so it does not depend on a hover having come
    // before.
    Take(ToolPoint(event->localPos()));
}

void InplaceContextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        m_navigation.Release();
    }
    QWidget::mouseReleaseEvent(event);
}

void InplaceContextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        FitAll();
        return;
    }
    // Qt sends a double click in place of the second press; passing it on lets two quick clicks
    // give a tool two points.
    mousePressEvent(event);
}

void InplaceContextView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_navigation.Dragging()) {
        // DragTo changes m_camera directly, so the camera must be placed first, or a later placing
        // would overwrite the drag.
        EnsureCamera();
        m_navigation.DragTo(m_camera, event->pos(), [this] { return Pivot(); });
        Navigated();
        return;
    }
    if (m_tool != Tool::Select) {
        // Called for what it records, not for its result; the repaint then shows it.
        ToolPoint(event->localPos());
        update();
    }
}

void InplaceContextView::wheelEvent(QWheelEvent* event)
{
    // Hands out the camera for changing, which Camera() does not allow, and places it when it is
    // asked for.
    const auto placed = [this]() -> qolt::Camera& {
        EnsureCamera();
        return m_camera;
    };
    if (qolt::CameraNavigation::Wheel(*event, placed))
        Navigated();
}

void InplaceContextView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Home:
        FitAll();
        return;
    case Qt::Key_F:
        FrameFamily();
        return;
    case Qt::Key_Escape:
        if (m_tool != Tool::Select)
            CancelTool();
        else
            SelectNode(-1);
        return;
    case Qt::Key_Delete:
        if (m_tool == Tool::Select && m_selectedNode >= 0) {
            const int node = m_selectedNode;
            // The selection goes before the signal: the family that comes back may use the same
            // index for another part.
            SelectNode(-1);
            emit DeleteRequested(node);
        }
        return;
    default:
        break;
    }
    // Typing a length goes to the field.
    const QString text = event->text();
    if (m_tool != Tool::Select && !text.isEmpty() &&
        (text[0].isDigit() || text[0] == QLatin1Char('-') || text[0] == QLatin1Char('.'))) {
        // The key that started the typing is inserted by hand, since the field did not have the
        // focus when it arrived.
        m_typed->setFocus(Qt::OtherFocusReason);
        m_typed->insert(text);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool InplaceContextView::eventFilter(QObject* watched, QEvent* event)
{
    // The first Escape empties a filled field; with an empty one it steps the tool back. Either
    // way the focus returns to the view, and true keeps the key from being handled again.
    if (watched == m_typed && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (!m_typed->text().isEmpty())
            m_typed->clear();
        else
            CancelTool();
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace cv
