// The view widget: drawing, picking, selecting and navigating.
#pragma once
#include "Camera.h"
#include "CameraNavigation.h"
#include "SceneBuilder.h"
#include "qolt/IAction.h"
#include "qolt/ICanvas.h"
#include "qolt/ISnap.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPolygonF>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

namespace qolt {

class IUiView;

// The widget of a UI view. It draws the view's model view with QPainter (flat-shaded
// triangles, far ones first), hands mouse and key input to the action manager and, when no
// action takes it:
// - a left click selects the element under the cursor (Ctrl toggles), a left drag from empty
//   ground selects with a box (left to right: what lies wholly inside; right to left: what it
//   touches), Esc clears the selection;
// - the element under the cursor is pre-highlighted;
// - the wheel zooms about the cursor, the middle button pans, Shift with the middle button
//   orbits a 3-D view, a middle double click or the Home key zooms to fit;
// - a right click on an element selects it and asks for its context menu, a double click on
//   an element asks to edit it (signals; the window decides what they offer).
class Canvas final : public QWidget, public ICanvas {
    Q_OBJECT
public:
    explicit Canvas(IUiView* view);
    ~Canvas() override;

    void Refresh() override;
    // The camera is placed to fit the view the first time the canvas has something to show.
    ICamera* GetCamera() override
    {
        scene();
        return &m_camera;
    }
    const ICamera* GetCamera() const override
    {
        scene();
        return &m_camera;
    }
    void ZoomToFit() override;
    IUiView* GetUiView() const override { return m_pView; }
    QWidget* GetWidget() override { return this; }
    int GetPaintCount() const override { return m_paintCount; }
    // How often the shaded triangles were drawn anew; a repaint of an unchanged picture (same
    // geometry, camera, size and element states) only copies the last drawing.
    int GetRenderCount() const { return m_renderCount; }

    Camera& GetCameraImpl() { return m_camera; }
    // The plane points are picked on when nothing else is asked for: the model view's work
    // plane, else the horizontal plane at the work level's elevation, else Z = 0.
    void GetDefaultPickPlane(Vector3d& origin, Vector3d& normal) const;
    // Where the ray through the pixel meets the plane. A plane seen edge-on is replaced by the
    // plane through its origin facing the camera.
    Vector3d PointOnPlane(double px, double py, const Vector3d& origin, const Vector3d& normal) const;
    // Vertices of the drawn graphics within tolerance pixels of the pixel, nearest first.
    std::vector<SnapCandidate> FindSnapCandidates(double px, double py, int tolerancePixels) const;
    // The element whose graphics cover the pixel nearest to the camera; InvalidID for none.
    ElementId HitTest(double px, double py) const;
    // The pixel a project point is drawn at (tests click there).
    QPoint PixelOf(const Vector3d& point) const;
    // The pixel at the centre of the element's drawn graphics; (-1, -1) when it is not drawn.
    QPoint PixelOfElement(const ElementId& elementId) const;

    // The point the canvas marks while an action picks (from the last move): a cross on the pick
    // plane, a square with its name where the point snapped to a vertex. The running action's
    // prompt stands beside it.
    void SetMarker(bool visible, const QPoint& pixel, SnapType snap = SnapType::None);
    bool IsMarkerVisible() const { return m_markerVisible; }
    QPoint GetMarker() const { return m_marker; }
    SnapType GetMarkerSnap() const { return m_markerSnap; }
    // What the canvas last wrote beside the marker (the prompt); empty when nothing.
    QString GetCursorPromptText() const { return m_paintedCursorPrompt; }
    // The element drawn pre-highlighted (under the cursor); InvalidID for none.
    ElementId GetHoveredElement() const { return m_hovered; }
    // The elements the box between two pixels selects: wholly inside (window) or touching
    // (crossing).
    std::vector<ElementId> ElementsInBox(const QRect& box, bool crossing) const;

signals:
    void ContextMenuRequested(const QPoint& globalPos);
    void EditRequested(qint64 elementId);
    // A digit, '-' or '.' typed while an action runs that did not take the key: the start of
    // typed coordinates, for the window's input field.
    void TypedInputStarted(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A plan, section or elevation (or no view): everything but a 3-D view.
    static bool isPlanLike(const IModelView* view);
    const Scene& scene() const;
    void initCameraFromView();
    bool makeCurrent();
    ViewMouseInput makeInput(const QPoint& pixel, Qt::KeyboardModifiers modifiers) const;
    void selectAt(const QPoint& pixel, Qt::KeyboardModifiers modifiers);
    void finishBox();
    void setHovered(const ElementId& id);
    // What the drawing of the triangles depends on: when it is unchanged the last drawing is
    // shown again.
    struct LayerKey {
        std::uint64_t sceneRevision = 0;
        int cameraType = 0;
        double camera[14] = {};
        int width = 0;
        int height = 0;
        qreal pixelRatio = 1;
        bool plan = true;
        std::vector<std::uint8_t> elementStates; // by the index in m_sceneElements
        // All but the element states: the triangles fall on the same pixels.
        bool SameView(const LayerKey& o) const;
        bool operator==(const LayerKey& o) const;
    };
    // A triangle as drawn, far ones first; element is the index in m_sceneElements.
    struct DrawItem {
        QPolygonF polygon;
        QRect pixels;
        double depth = 0;
        QColor fill;
        QColor line;
        int element = 0;
    };
    LayerKey layerKey(const Scene& s) const;
    QString viewTitle() const;
    void projectItems(const Scene& s, const LayerKey& key);
    void renderLayer(const Scene& s, const LayerKey& key);

    IUiView* m_pView;
    Camera m_camera;
    mutable Scene m_scene;
    mutable bool m_dirty = true;
    // What the scene was built from: a refresh of an unchanged document keeps it.
    struct SceneSource {
        const void* document = nullptr;
        const void* view = nullptr;
        std::wstring documentId;
        std::uint64_t changeCount = 0;
        bool operator==(const SceneSource& o) const
        {
            return document == o.document && view == o.view && changeCount == o.changeCount && documentId == o.documentId;
        }
    };
    mutable SceneSource m_sceneSource;
    mutable bool m_sceneBuilt = false;
    // Changes only when a rebuild gives other geometry: an undone change draws from the cache.
    mutable std::uint64_t m_sceneRevision = 0;
    // The elements of the scene, each once, in the order of their first triangle.
    mutable std::vector<ElementId> m_sceneElements;
    std::vector<DrawItem> m_items;
    LayerKey m_itemsKey;
    bool m_itemsValid = false;
    QImage m_layer;
    LayerKey m_layerKey;
    bool m_layerValid = false;
    int m_renderCount = 0;
    bool m_refreshPending = false;
    QString m_paintedTitle;
    bool m_cameraPlaced = false;
    int m_paintCount = 0;
    CameraNavigation m_navigation;
    bool m_boxing = false;
    QPoint m_boxStart;
    QPoint m_boxEnd;
    Qt::KeyboardModifiers m_boxModifiers;
    ElementId m_hovered = ElementId::InvalidID;
    bool m_markerVisible = false;
    QPoint m_marker;
    SnapType m_markerSnap = SnapType::None;
    QString m_paintedCursorPrompt;
};

} // namespace qolt
