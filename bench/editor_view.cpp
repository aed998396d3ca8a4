// The family editor's in-place views navigated on a large building, measured side by side in one
// run against a plain redraw of the same triangles:
//   editor_view_plan_frame_vs_plain_redraw   one frame of panning the plan framed on the family
//                                            (the camera moved, the surroundings and the family
//                                            drawn, the view painted), against drawing every
//                                            triangle of the same surroundings under the same
//                                            camera into a picture of the same size, one polygon
//                                            after the other as the view drew them before it
//                                            navigated (lower is better)
//   editor_view_3d_frame_vs_plain_redraw     the same for orbiting the perspective 3D view
//   editor_view_fit_all_frame_vs_plain_redraw the same for panning with the whole building in sight
// The building is generated: nine storeys of a 20 x 20 grid of columns with beams both ways and
// a floor slab, about 10 500 elements (125 000 triangles, all drawn); the family is a column cap
// on a column in its middle.
#include "InplaceContextView.h"
#include "InplaceScene.h"

#include "BenchSupport.h"
#include "ModelFixtures.h"
#include "graphics/BoxMesh.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/InplaceEditSharedCameraInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace qolt;
using bench::Median;
using bench::Seconds;

namespace {

constexpr int kGrid = 20;
constexpr int kStoreys = 9;
constexpr double kSpan = 6.0;
constexpr double kStorey = 3.6;

OwnerPtr<IGraphicsElementShape> Box(const Vector3d& lo, const Vector3d& hi, ElementId style)
{
    auto mesh = CreateBoxMesh(lo, hi);
    mesh->SetGraphicsStyleId(style);
    auto shape = IGraphicsElementShape::Create(ElementId::InvalidID);
    shape->AddChild(std::move(mesh));
    return shape;
}

// The building around the insertion point, which is the top of the middle column of the fifth
// storey.
OwnerPtr<InplaceEditSharedViewContent> Building(bool plan, int* elements)
{
    auto content = OwnerPtr<InplaceEditSharedViewContent>(new InplaceEditSharedViewContent);
    content->SetViewName(plan ? L"5F平面" : L"三维");
    const Vector3d origin(kGrid / 2 * kSpan, kGrid / 2 * kSpan, 5 * kStorey);
    auto add = [&](const Vector3d& lo, const Vector3d& hi, int style) {
        auto element = OwnerPtr<InplaceEditSharedElementInfo>(new InplaceEditSharedElementInfo);
        element->SetGRep(Box(lo - origin, hi - origin, ElementId(style)));
        content->GetSharedElementInfosFW().push_back(std::move(element));
        ++*elements;
    };
    *elements = 0;
    // The frame of the generated large sample building (generate_samples --large).
    corvid::test::BuildingGrid grid;
    grid.columnsX = grid.columnsY = kGrid;
    grid.storeys = kStoreys;
    grid.span = kSpan;
    grid.storeyHeight = kStorey;
    corvid::test::ForEachBuildingBox(grid, [&](const corvid::test::BuildingBox& box) {
        const int style = box.part == corvid::test::BuildingPart::Column ? 1 : box.part == corvid::test::BuildingPart::Slab ? 3 : 2;
        add(box.min, box.max, style);
    });
    const Color colours[] = {Color(150, 150, 160), Color(170, 140, 110), Color(200, 200, 190)};
    for (int style = 1; style <= 3; ++style) {
        auto data = IGraphicsStyleData::Create();
        data->SetColor(colours[style - 1]);
        content->AddStyleInfo(ElementId(style), data.get());
    }
    auto camera = OwnerPtr<InplaceEditSharedCameraInfo>(new InplaceEditSharedCameraInfo);
    camera->SetType(plan ? 1 : 2);
    camera->SetPosition(plan ? Vector3d(0, 0, 100) : Vector3d(40, -40, 30));
    camera->SetDirection(plan ? Vector3d(0, 0, -1) : Vector3d(-1, 1, -0.7));
    camera->SetUpDirection(plan ? Vector3d(0, 1, 0) : Vector3d(0, 0, 1));
    camera->SetOrthoWindowHeight(100);
    camera->SetFieldOfView(50);
    content->SetCameraInfo(std::move(camera));
    return content;
}

// A column cap: a slab on the column's top, the insertion point in its middle.
std::vector<cv::SceneTriangle> Cap()
{
    std::vector<cv::SceneTriangle> family;
    auto shape = Box(Vector3d(-0.4, -0.4, 0), Vector3d(0.4, 0.4, 0.3), ElementId::InvalidID);
    const auto* mesh = static_cast<const IGraphicsMesh*>(shape->GetChild(0));
    const auto& indices = mesh->GetTriangleIndices();
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
        family.push_back({{mesh->GetVertex(indices[i]), mesh->GetVertex(indices[i + 1]), mesh->GetVertex(indices[i + 2])},
                          QColor(200, 170, 130), 0});
    return family;
}

// The view's triangles as they were drawn before the views navigated: every one projected and
// painted as a polygon with its outline, far ones first.
double PlainRedraw(const std::vector<cv::SceneTriangle>& triangles, const Camera& camera, QImage& image)
{
    const auto start = std::chrono::steady_clock::now();
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (const cv::SceneTriangle& t : triangles) {
        QPolygonF polygon;
        bool inFront = true;
        for (const Vector3d& p : t.p) {
            const Camera::Projected q = camera.Project(p);
            inFront = inFront && q.inFront;
            polygon << QPointF(q.x, q.y);
        }
        if (!inFront)
            continue;
        painter.setPen(QPen(t.color.lighter(130), 0.5));
        painter.setBrush(t.color);
        painter.drawPolygon(polygon);
    }
    painter.end();
    return Seconds(std::chrono::steady_clock::now() - start);
}

struct Figures {
    std::vector<double> frame, plain;
};

// Frames of navigating the view, each timed from the camera's move to the painted picture, and
// the plain redraw of the same triangles under the camera of that frame.
Figures Navigate(cv::InplaceContextView& view, const std::vector<cv::SceneTriangle>& triangles, bool orbit, int frames)
{
    Figures f;
    QImage picture(view.size(), QImage::Format_ARGB32_Premultiplied);
    QImage plain(view.size(), QImage::Format_ARGB32_Premultiplied);
    const QPointF middle(view.width() / 2.0, view.height() / 2.0);
    for (int i = 0; i < frames; ++i) {
        const int step = (i / 8) % 2 ? -6 : 6;
        const auto start = std::chrono::steady_clock::now();
        QMouseEvent press(QEvent::MouseButtonPress, middle, Qt::MiddleButton, Qt::MiddleButton,
                          orbit ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        QMouseEvent move(QEvent::MouseMove, middle + QPointF(step, step / 2), Qt::NoButton, Qt::MiddleButton,
                         orbit ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, middle + QPointF(step, step / 2), Qt::MiddleButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &release);
        view.render(&picture);
        f.frame.push_back(Seconds(std::chrono::steady_clock::now() - start));
        f.plain.push_back(PlainRedraw(triangles, view.Camera(), plain));
    }
    return f;
}

double Ratio(const Figures& f)
{
    return Median(f.frame) / Median(f.plain);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    constexpr int kFrames = 40;
    double ratios[3] = {};
    for (int which = 0; which < 2; ++which) {
        const bool plan = which == 0;
        int elements = 0;
        const auto content = Building(plan, &elements);
        auto context = std::make_shared<cv::InplaceContext>(cv::BuildInplaceContext(*content));
        context->camera = cv::MakeSceneCamera(content->GetCameraInfo(), nullptr, Vector3d());
        cv::InplaceContextView view;
        view.resize(960, 640);
        view.SetContext(context);
        view.SetFamily(Cap());
        QImage warm(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&warm);
        const Figures framed = Navigate(view, context->triangles, !plan, kFrames);
        ratios[which] = Ratio(framed);
        std::fprintf(stderr, "%s: %d elements, %zu of %zu triangles drawn at most; frame %.2f ms, plain redraw %.2f ms\n",
                     plan ? "plan" : "3D", elements, context->triangles.size(), context->totalTriangles,
                     Median(framed.frame) * 1e3, Median(framed.plain) * 1e3);
        if (plan) {
            // What a hover of the box tool costs: the first finds the building's corners and
            // edges once, the later ones only look.
            view.SetTool(cv::InplaceContextView::Tool::Box);
            std::vector<double> hovers;
            for (int i = 0; i < 20; ++i) {
                const auto start = std::chrono::steady_clock::now();
                QMouseEvent move(QEvent::MouseMove, QPointF(300 + i * 7, 200 + i * 3), Qt::NoButton, Qt::NoButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(&view, &move);
                hovers.push_back(Seconds(std::chrono::steady_clock::now() - start));
            }
            std::fprintf(stderr, "box tool hover: first %.1f ms, then %.2f ms\n", hovers[0] * 1e3,
                         Median(std::vector<double>(hovers.begin() + 1, hovers.end())) * 1e3);
            view.SetTool(cv::InplaceContextView::Tool::Select);
            QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
            QApplication::sendEvent(&view, &home);
            const Figures all = Navigate(view, context->triangles, false, kFrames);
            ratios[2] = Ratio(all);
            std::fprintf(stderr, "plan, all in sight: frame %.2f ms, plain redraw %.2f ms\n", Median(all.frame) * 1e3,
                         Median(all.plain) * 1e3);
        }
    }
    std::printf("ratio editor_view_plan_frame_vs_plain_redraw %.3f\n", ratios[0]);
    std::printf("ratio editor_view_3d_frame_vs_plain_redraw %.3f\n", ratios[1]);
    std::printf("ratio editor_view_fit_all_frame_vs_plain_redraw %.3f\n", ratios[2]);
    return 0;
}
