// The view widget's input: mouse, wheel and keys, picking, box selection and hovering.
#include "Canvas.h"

#include "ActionManagerImpl.h"

#include "qolt/IActionManager.h"
#include "qolt/IDocument.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IHighlights.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace qolt {

// Turns Qt mouse, wheel and key events into navigation, actions, selection and pre-highlighting.
// The middle button goes straight to the camera navigation; other presses and key presses first
// make the view current, are then offered to the action manager, and fall back to selecting, box
// dragging or signals only when no action takes them. A box lives in m_boxing, m_boxStart,
// m_boxEnd and m_boxModifiers from the press on empty ground until the release or Esc. Selections
// go through ISelection for the view's document, with HitTest or ElementsInBox supplying the
// elements. makeInput gives actions both the raw pixel and its point on the default pick plane.
ViewMouseInput Canvas::makeInput(const QPoint& pixel, Qt::KeyboardModifiers modifiers) const
{
    Vector3d origin, normal;
    GetDefaultPickPlane(origin, normal);
    ViewMouseInput input;
    input.point = PointOnPlane(pixel.x(), pixel.y(), origin, normal);
    input.pixelX = pixel.x();
    input.pixelY = pixel.y();
    input.modifiers = int(modifiers);
    return input;
}

// A click on empty ground clears the selection unless Ctrl is held, so a slip during a Ctrl
// selection does not lose what was gathered. A plain click on an element replaces the whole
// selection.
void Canvas::selectAt(const QPoint& pixel, Qt::KeyboardModifiers modifiers)
{
    IUiDocument* uiDocument = m_pView ? m_pView->GetUiDocument() : nullptr;
    const IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
    if (!document)
        return;
    ISelection* selection = ISelection::Get();
    const ElementId hit = HitTest(pixel.x(), pixel.y());
    if (!hit.IsValid()) {
        if (!(modifiers & Qt::ControlModifier))
            selection->Clear(document);
        return;
    }
    OwnerPtr<IGraphicsNodeReference> ref = IGraphicsNodeReference::Create(hit, GraphicsNodeId(-1), 0);
    if (modifiers & Qt::ControlModifier) {
        // The toggle needs no separate query: when Delete reports that it removed nothing, the
        // element was not selected and is added.
        if (!selection->Delete(document, *ref))
            selection->Add(document, *ref);
        return;
    }
    GraphicsNodeReferenceOwnerPtrSet set;
    set.insert(std::move(ref));
    selection->ReplaceAll(document, set);
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    // Handled before makeCurrent, so a view can be panned or orbited without becoming the current
    // one and while an action runs.
    if (event->button() == Qt::MiddleButton) {
        m_navigation.Press(*event, !isPlanLike(m_pView ? m_pView->GetModelView() : nullptr));
        return;
    }
    if (!makeCurrent())
        return;
    // Places the camera on first use, before makeInput and HitTest turn the pixel into a ray.
    scene();
    const ViewMouseInput input = makeInput(event->pos(), event->modifiers());
    IActionManager* actions = IActionManager::Get();
    if (event->button() == Qt::LeftButton) {
        if (actions->OnLButtonDown(m_pView, input))
            return;
        selectAt(event->pos(), event->modifiers());
        // Only a press on empty ground starts a box. The modifiers are kept from this moment, so
        // letting go of Ctrl before the button does not change what the box does.
        if (!HitTest(event->pos().x(), event->pos().y()).IsValid()) {
            m_boxing = true;
            m_boxStart = m_boxEnd = event->pos();
            m_boxModifiers = event->modifiers();
        }
    } else if (event->button() == Qt::RightButton) {
        // A running action suppresses the context menu even when it does not take the press
        // itself.
        if (actions->OnRButtonDown(m_pView, input) || actions->GetCurrentAction())
            return;
        const ElementId hit = HitTest(event->pos().x(), event->pos().y());
        if (!hit.IsValid())
            return;
        IUiDocument* uiDocument = m_pView->GetUiDocument();
        const IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
        // An element that is already selected keeps the selection as it is, so the menu can apply
        // to several elements; any other element becomes the sole selection first.
        if (!ISelection::Get()->IsSelected(document, hit))
            selectAt(event->pos(), Qt::NoModifier);
        emit ContextMenuRequested(event->globalPos());
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        m_navigation.Release();
        return;
    }
    if (event->button() == Qt::LeftButton && m_boxing) {
        m_boxEnd = event->pos();
        finishBox();
    }
    // Unlike a press, a release does not make the view current; it is passed on only if the view
    // already is. A release that ended a box is passed on as well.
    if (!m_pView || IUiDocumentViewManager::Get()->GetCurrentUiView() != m_pView)
        return;
    const ViewMouseInput input = makeInput(event->pos(), event->modifiers());
    if (event->button() == Qt::LeftButton)
        IActionManager::Get()->OnLButtonUp(m_pView, input);
    else if (event->button() == Qt::RightButton)
        IActionManager::Get()->OnRButtonUp(m_pView, input);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so the first
// press has already done its selecting.
void Canvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        ZoomToFit();
        return;
    }
    if (event->button() != Qt::LeftButton || !makeCurrent())
        return;
    IActionManager* actions = IActionManager::Get();
    if (actions->OnLButtonDoubleClick(m_pView, makeInput(event->pos(), event->modifiers())) || actions->GetCurrentAction())
        return;
    const ElementId hit = HitTest(event->pos().x(), event->pos().y());
    if (hit.IsValid())
        emit EditRequested(hit.AsInt64());
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    // A camera drag comes first, then a box drag; during either, actions get no moves and the
    // hovered element stays unchanged.
    if (m_navigation.Dragging()) {
        m_navigation.DragTo(m_camera, event->pos(),
                            [this] { return scene().box.IsEmpty() ? Vector3d(0, 0, 0) : scene().box.GetCenter(); });
        update();
        return;
    }
    if (m_boxing) {
        m_boxEnd = event->pos();
        update();
        return;
    }
    // Moving over a view that is not current still pre-highlights but neither makes it current nor
    // reaches an action.
    if (!m_pView || IUiDocumentViewManager::Get()->GetCurrentUiView() != m_pView) {
        setHovered(HitTest(event->pos().x(), event->pos().y()));
        return;
    }
    IActionManager* actions = IActionManager::Get();
    const bool taken = actions->OnMovePoint(m_pView, makeInput(event->pos(), event->modifiers()));
    setHovered(taken || actions->GetCurrentAction() ? ElementId::InvalidID : HitTest(event->pos().x(), event->pos().y()));
}

void Canvas::leaveEvent(QEvent* event)
{
    setHovered(ElementId::InvalidID);
    QWidget::leaveEvent(event);
}

void Canvas::setHovered(const ElementId& id)
{
    // Moves arrive constantly; without this test each one would cause a repaint.
    if (id == m_hovered)
        return;
    m_hovered = id;
    update();
}

// Folds the verdicts of an element's triangles into one: a window needs all of them inside, a
// crossing needs one that touches. With two triangles inside the box and a third far outside it,
// the window rejects the element and the crossing takes it. Triangles with a corner not in front
// of the camera are passed over, so an element with only such triangles is never returned.
std::vector<ElementId> Canvas::ElementsInBox(const QRect& box, bool crossing) const
{
    const QRectF area(box.normalized());
    std::map<std::int64_t, bool> inside; // element -> every vertex inside so far
    std::vector<ElementId> order;
    for (const SceneTriangle& t : scene().triangles) {
        const auto a = m_camera.Project(t.a), b = m_camera.Project(t.b), c = m_camera.Project(t.c);
        if (!a.inFront || !b.inFront || !c.inFront)
            continue;
        const QPolygonF triangle({QPointF(a.x, a.y), QPointF(b.x, b.y), QPointF(c.x, c.y)});
        const bool allIn = area.contains(triangle[0]) && area.contains(triangle[1]) && area.contains(triangle[2]);
        const bool touches = allIn || triangle.boundingRect().intersects(area);
        auto it = inside.find(t.elementId.AsInt64());
        if (it == inside.end()) {
            // The map sorts by id, so the order of first appearance in the scene is kept
            // separately for the result.
            order.push_back(t.elementId);
            it = inside.emplace(t.elementId.AsInt64(), crossing ? touches : allIn).first;
        } else if (crossing) {
            it->second = it->second || touches;
        } else {
            it->second = it->second && allIn;
        }
    }
    std::vector<ElementId> result;
    for (const ElementId& id : order)
        if (inside[id.AsInt64()])
            result.push_back(id);
    return result;
}

void Canvas::finishBox()
{
    m_boxing = false;
    update();
    const QRect box = QRect(m_boxStart, m_boxEnd).normalized();
    // QRect counts both corner pixels: a drag from (10, 10) to (12, 11) is 3 by 2 and still a
    // click, while reaching x = 13 makes it 4 wide and a box.
    if (box.width() < 4 && box.height() < 4)
        return; // a click, handled at the press
    IUiDocument* uiDocument = m_pView ? m_pView->GetUiDocument() : nullptr;
    const IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
    if (!document)
        return;
    GraphicsNodeReferenceOwnerPtrSet set;
    // With Ctrl the present selection is copied into the new set, because ReplaceAll drops
    // whatever is not in it. A Ctrl box therefore only adds; it does not toggle as a Ctrl click
    // does.
    if (m_boxModifiers & Qt::ControlModifier)
        for (const auto& ref : ISelection::Get()->GetSelectedObjects(document))
            if (ref)
                set.insert(ref->Clone());
    // The direction comes from the raw corners, as the normalized box has lost it: a drag from x =
    // 200 to 120 is a crossing, from 120 to 200 a window.
    for (const ElementId& id : ElementsInBox(box, m_boxEnd.x() < m_boxStart.x()))
        set.insert(IGraphicsNodeReference::Create(id, GraphicsNodeId(-1), 0));
    ISelection::Get()->ReplaceAll(document, set);
}

void Canvas::wheelEvent(QWheelEvent* event)
{
    const auto placed = [this]() -> Camera& {
        // Zooming before the first placement would be lost, since the initial fit would then
        // overwrite the camera.
        scene(); // places the camera on first use
        return m_camera;
    };
    if (CameraNavigation::Wheel(*event, placed))
        update();
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    if (!makeCurrent())
        return;
    if (IActionManager::Get()->OnKeyDown(m_pView, event->key()))
        return;
    const QString typed = event->text();
    // Applies only while an action runs; without one, a digit falls through to the base class.
    if (IActionManager::Get()->GetActionCount() > 0 && typed.size() == 1
        && (typed.at(0).isDigit() || typed == QLatin1String("-") || typed == QLatin1String("."))) {
        emit TypedInputStarted(typed);
        return;
    }
    if (event->key() == Qt::Key_Home) {
        ZoomToFit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Ends a box in progress, so the button release that follows skips finishBox and selects
        // nothing.
        m_boxing = false;
        IUiDocument* uiDocument = m_pView->GetUiDocument();
        ISelection::Get()->Clear(uiDocument ? uiDocument->GetDbDocument() : nullptr);
        return;
    }
    // The base class ignores keys it has no use for, which lets the parent widget see them.
    QWidget::keyPressEvent(event);
}

void Canvas::keyReleaseEvent(QKeyEvent* event)
{
    if (m_pView && IUiDocumentViewManager::Get()->GetCurrentUiView() == m_pView)
        if (IActionManager::Get()->OnKeyUp(m_pView, event->key()))
            return;
    QWidget::keyReleaseEvent(event);
}

} // namespace qolt
