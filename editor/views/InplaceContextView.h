// One project view of an in-place edit, drawn around the family.
#pragma once
#include "InplaceScene.h"
#include "SceneDrawing.h"
#include "SceneSnap.h"

#include "ui/Camera.h"
#include "ui/CameraNavigation.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

class QPainter;

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;

namespace cv {

// A view of the family the editor shapes, in a project view's surroundings when it is edited in
// place: the project's graphics in their own colours, dimmed, the family drawn in front of them,
// its origin (the insertion point) marked with a cross. The view looks along the project view's
// camera and opens framed on the family; the wheel zooms at the cursor, the middle button pans,
// Shift with the middle button orbits a 3D view about the family, Home or a middle double click
// fits everything in, F frames the family again.
//
// Only the family takes a click: a click selects the part of it under the cursor (a box), Delete
// removes that part. The box tool draws a box (two corners, then its height) and the move tool
// moves the selected part (a base point, then where it goes); their points snap to the corners,
// edges and faces of the surroundings and of the family, and the field at the bottom takes typed
// lengths in millimetres. The view asks for the edits by its signals; the family it shows comes
// back through SetFamily.
// Where the note of what a tool asks for stands beside the cursor in a view of the given size:
// below and right of it, on the cursor's other side where it would leave the view there, and
// never beyond the view's left or top edge (a note wider than the room left of the cursor starts
// at the edge).
QRectF PromptBesideCursor(const QPointF& cursor, const QSizeF& note, const QSizeF& view);

class InplaceContextView : public QWidget {
    Q_OBJECT
public:
    explicit InplaceContextView(QWidget* parent = nullptr);
    ~InplaceContextView() override;

    // A context and family drawn ahead for a view of the given size: made on any thread (it
    // touches no widget), so that a large view is drawn off the GUI thread.
    struct Picture;
    static std::shared_ptr<const Picture> Draw(std::shared_ptr<const InplaceContext> context,
                                               std::vector<SceneTriangle> family, const QSize& size);

    void SetContext(std::shared_ptr<const InplaceContext> context);
    void SetFamily(std::vector<SceneTriangle> family);
    // The picture's context, and the family as it is now; the picture is shown as it was drawn
    // when the view has the size and the family it was drawn for and the camera was not moved,
    // and drawn again otherwise.
    void SetPicture(std::shared_ptr<const Picture> picture, std::vector<SceneTriangle> family);
    const InplaceContext* Context() const { return m_context.get(); }

    // The camera the view draws with (placed on first use).
    const qolt::Camera& Camera() const;
    // A plan looks straight down and does not orbit.
    bool IsPlan() const;
    // Everything in sight; the family filling about half the view.
    void FitAll();
    void FrameFamily();

    // The pixel where a point of the in-place coordinates is drawn; false when it is not in
    // front of the camera.
    bool PixelOf(const qolt::Vector3d& point, QPointF* pixel) const;
    // Whether the family is drawn under the pixel, and which of its parts (-1: none).
    bool FamilyAt(const QPointF& pixel) const;
    int FamilyNodeAt(const QPointF& pixel) const;
    bool FamilySelected() const { return m_selectedNode >= 0; }
    int SelectedNode() const { return m_selectedNode; }
    void SelectNode(int node);

    enum class Tool { Select, Box, Move };
    void SetTool(Tool tool);
    Tool CurrentTool() const { return m_tool; }
    // With it set, a box drawn from now on is the one the family's 宽度, 深度 and 高度 drive.
    void SetBoxDrivesDimensions(bool drive) { m_boxDrives = drive; }
    // What the current tool asks for next (empty with none).
    QString Prompt() const;
    // What the last point under the cursor snapped to.
    const SnapResult& CurrentSnap() const { return m_snap; }
    // Typed lengths and coordinates for the current tool (millimetres).
    QLineEdit* TypedField() const { return m_typed; }
    // Takes typed text as the tool's next point; false (and the field kept) when it does not fit.
    bool ApplyTyped(const QString& text);
    // How often the surroundings were drawn anew (navigating draws them, a hover does not).
    int ContextRenderCount() const { return m_renderCount; }

    QSize sizeHint() const override { return QSize(480, 360); }

signals:
    void FamilySelectionChanged(bool selected);
    // A box between two opposite corners; `drive`: it becomes the one the dimensions drive.
    void BoxRequested(const qolt::Vector3d& corner, const qolt::Vector3d& opposite, bool drive);
    void MoveRequested(int node, const qolt::Vector3d& offset);
    void DeleteRequested(int node);
    void ToolChanged();
    void PromptChanged(const QString& prompt);

protected:
    void paintEvent(QPaintEvent* event) override;
    // paintEvent's steps: the tool's shape so far, the snap, the tool's prompt.
    void PaintToolShape(QPainter& painter);
    void PaintSnap(QPainter& painter);
    void PaintPrompt(QPainter& painter);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The line at the top left: the project view's name (empty: none).
    virtual QString Title() const;
    bool HasFamily() const { return !m_family.empty(); }

private:
    enum class Stage { First, Second, Third };
    void EnsureCamera() const;
    void PlaceCamera() const;
    void Adopt() const;
    void RenderContext() const;
    void Navigated();
    qolt::Vector3d Pivot() const;
    // The tool's point under the pixel (snapped, then held to the stage's plane or line).
    qolt::Vector3d ToolPoint(const QPointF& pixel);
    void Take(const qolt::Vector3d& point);
    void SetStage(Stage stage);
    void CancelTool();
    const SnapGeometry& FamilySnap() const;
    const SnapGeometry* ContextSnap() const;

    std::shared_ptr<const InplaceContext> m_context;
    std::vector<SceneTriangle> m_family;
    SceneDrawing m_familyDrawing;
    mutable std::unique_ptr<SnapGeometry> m_familySnap;
    mutable std::shared_ptr<const SceneDrawing> m_contextDrawing;
    mutable std::shared_ptr<const SnapGeometry> m_contextSnap;
    // Drawn ahead (SetPicture), taken when the view first needs its camera or picture.
    mutable std::shared_ptr<const Picture> m_picture;

    mutable qolt::Camera m_camera;
    mutable bool m_cameraPlaced = false;
    // Once the person moved the camera it stays where they put it.
    bool m_cameraMoved = false;
    qolt::CameraNavigation m_navigation;

    // The surroundings as last drawn, and the camera and size they were drawn for.
    mutable QImage m_layer;
    mutable std::vector<double> m_layerKey;
    mutable const SceneDrawing* m_layerDrawing = nullptr;
    mutable int m_renderCount = 0;

    int m_selectedNode = -1;
    Tool m_tool = Tool::Select;
    Stage m_stage = Stage::First;
    bool m_boxDrives = false;
    qolt::Vector3d m_first, m_second, m_current;
    bool m_hasCurrent = false;
    QPointF m_cursor; // where the tool's point was last asked for
    int m_movingNode = -1;
    SnapResult m_snap;
    QLineEdit* m_typed;
    QLabel* m_unit;
};

} // namespace cv
