// One project view of an in-place edit, drawn around the family.
#pragma once
#include "InplaceScene.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <vector>

namespace cv {

// One project view of an in-place edit: the surrounding project graphics, drawn lighter, with
// the family on top, seen through the project view's camera; the family's origin (the
// insertion point) is marked with a cross. Only the family takes a click: the context is there
// to be seen, never to be picked.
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
    // when the view has the size and the family it was drawn for, and drawn again otherwise.
    void SetPicture(std::shared_ptr<const Picture> picture, std::vector<SceneTriangle> family);
    const InplaceContext* Context() const { return m_context.get(); }

    // The pixel where a point of the in-place coordinates is drawn; false when it is not in
    // front of the camera.
    bool PixelOf(const qolt::Vector3d& point, QPointF* pixel) const;
    // Whether the family is drawn under the pixel.
    bool FamilyAt(const QPointF& pixel) const;
    bool FamilySelected() const { return m_familySelected; }

    QSize sizeHint() const override { return QSize(480, 360); }

signals:
    void FamilySelectionChanged(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Projection;
    struct Drawn {
        QPolygonF polygon;
        double depth;
        QColor color;
    };
    void Rebuild() const;
    void Adopt(const Picture& picture) const;
    static void Project(const std::vector<SceneTriangle>& triangles, const Projection& projection, bool context,
                        std::vector<Drawn>& out);

    std::shared_ptr<const InplaceContext> m_context;
    std::vector<SceneTriangle> m_family;
    bool m_familySelected = false;

    // Projected once per change of scene or size.
    mutable bool m_dirty = true;
    mutable std::vector<Drawn> m_drawnFamily;
    mutable std::shared_ptr<const Projection> m_projection;
    // The context drawn once per change of scene or size; a paint only puts it on the screen.
    mutable QImage m_contextImage;
    // Drawn ahead (SetPicture), taken by the next Rebuild when it still fits.
    mutable std::shared_ptr<const Picture> m_picture;
};

} // namespace cv
