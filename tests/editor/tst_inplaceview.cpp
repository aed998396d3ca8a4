// The family editor's in-place view drawn offscreen: the project's graphics around the family,
// seen through the project view's camera, and only the family taking a click.

#include "InplaceContextView.h"
#include "InplaceScene.h"
#include "ModelFixtures.h"

#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/InplaceEditSharedCameraInfo.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"

#include <QImage>

#include <thread>

#include <gtest/gtest.h>

using namespace qolt;

namespace {

const QColor kWhite(255, 255, 255);

// A view content with one red box (style 7) from (0.6,-0.2,0) to (0.9,0.2,1), beside the family's
// unit box, and, when given, an orthographic camera at `cameraAt` looking along `direction`,
// 20 units high.
OwnerPtr<InplaceEditSharedViewContent> RedBoxView(bool withCamera, const Vector3d& cameraAt = Vector3d(0, 0, 10),
                                                  const Vector3d& direction = Vector3d(0, 0, -1),
                                                  const Vector3d& up = Vector3d(0, 1, 0))
{
    auto content = OwnerPtr<InplaceEditSharedViewContent>(new InplaceEditSharedViewContent);
    content->SetViewName(L"1F平面");
    auto element = OwnerPtr<InplaceEditSharedElementInfo>(new InplaceEditSharedElementInfo);
    element->SetGRep(corvid::test::MakeBoxShape(Vector3d(0.6, -0.2, 0), Vector3d(0.9, 0.2, 1), ElementId(7)));
    content->GetSharedElementInfosFW().push_back(std::move(element));
    auto style = IGraphicsStyleData::Create();
    style->SetColor(Color(220, 40, 40));
    content->AddStyleInfo(ElementId(7), style.get());
    if (withCamera) {
        auto camera = OwnerPtr<InplaceEditSharedCameraInfo>(new InplaceEditSharedCameraInfo);
        camera->SetType(1);
        camera->SetPosition(cameraAt);
        camera->SetDirection(direction);
        camera->SetUpDirection(up);
        camera->SetOrthoWindowHeight(20);
        content->SetCameraInfo(std::move(camera));
    }
    return content;
}

struct Drawn {
    QImage image;
    QPointF contextPixel; // where the red box's middle is drawn
    QPointF originPixel;
    bool familyAtContext = true;
    bool familyAtOrigin = false;
};

Drawn Draw(const InplaceEditSharedViewContent* content)
{
    cv::InplaceContextView view;
    view.resize(400, 400);
    if (content) {
        auto context = std::make_shared<cv::InplaceContext>(cv::BuildInplaceContext(*content));
        context->camera = cv::MakeSceneCamera(content->GetCameraInfo(), nullptr, Vector3d());
        view.SetContext(context);
    }
    corvid::test::FamilyOptions options;
    view.SetFamily(cv::BuildFamilyTriangles(corvid::test::MakeFamilyData(options)));
    Drawn d;
    d.image = view.grab().toImage();
    view.PixelOf(Vector3d(0.75, 0, 1), &d.contextPixel);
    view.PixelOf(Vector3d(0, 0, 0), &d.originPixel);
    d.familyAtContext = view.FamilyAt(d.contextPixel);
    d.familyAtOrigin = view.FamilyAt(d.originPixel + QPointF(3, 3));
    return d;
}

QColor At(const Drawn& d, const QPointF& p)
{
    return d.image.pixelColor(p.toPoint());
}

bool IsLightRed(const QColor& c)
{
    // The style's red, lightened: red leads clearly, and it is paler than the style itself.
    return c.red() > 200 && c.red() - c.green() > 40 && c.green() > 80 && c != kWhite;
}

} // namespace

// The view looks along the project view's camera but opens framed on the family, wherever that
// camera stood: the family's unit box with its origin fills about half of the view.
TEST(InplaceView, DrawsTheContextLighterAlongTheProjectCameraFramedOnTheFamily)
{
    const auto content = RedBoxView(true);
    const Drawn d = Draw(content.get());
    // Framed on the family: its middle (the origin, seen from above) in the view's middle.
    EXPECT_NEAR(d.originPixel.x(), 200, 0.5);
    EXPECT_NEAR(d.originPixel.y(), 200, 0.5);
    // The box 0.75 right of the origin; the frame is 2.2 units across 400 pixels.
    EXPECT_NEAR(d.contextPixel.x(), 200 + 0.75 * 400 / 2.2, 0.5);
    EXPECT_NEAR(d.contextPixel.y(), 200, 0.5);
    EXPECT_TRUE(IsLightRed(At(d, d.contextPixel))) << At(d, d.contextPixel).name().toStdString();
    // The family is drawn at the origin, in its own colour, on top.
    const QColor family = At(d, d.originPixel + QPointF(3, 3));
    EXPECT_NE(family, kWhite);
    EXPECT_FALSE(IsLightRed(family));

    // The same view without the surrounding elements leaves that place empty.
    auto bareContent = RedBoxView(true);
    bareContent->GetSharedElementInfosFW().clear();
    const Drawn bare = Draw(bareContent.get());
    EXPECT_EQ(At(bare, d.contextPixel), kWhite);

    // A project camera standing elsewhere gives the same framing ...
    const auto moved = RedBoxView(true, Vector3d(5, 3, 10));
    const Drawn m = Draw(moved.get());
    EXPECT_NEAR(m.originPixel.x(), 200, 0.5);
    EXPECT_NEAR(m.contextPixel.x(), d.contextPixel.x(), 0.5);
    // ... and one looking from the other side sees the box left of the family, at its height.
    const auto behind = RedBoxView(true, Vector3d(0, 10, 0.5), Vector3d(0, -1, 0), Vector3d(0, 0, 1));
    const Drawn b = Draw(behind.get());
    EXPECT_LT(b.contextPixel.x(), b.originPixel.x() - 100);
    EXPECT_TRUE(IsLightRed(At(b, b.contextPixel - QPointF(0, -20)))) << At(b, b.contextPixel).name().toStdString();
}

TEST(InplaceView, WithoutCameraTheSceneIsFittedAndStillDrawn)
{
    const auto content = RedBoxView(false);
    const Drawn d = Draw(content.get());
    ASSERT_TRUE(QRectF(0, 0, 400, 400).contains(d.contextPixel));
    EXPECT_TRUE(IsLightRed(At(d, d.contextPixel)));
}

TEST(InplaceView, OnlyTheFamilyTakesAClick)
{
    const auto content = RedBoxView(true);
    const Drawn d = Draw(content.get());
    EXPECT_FALSE(d.familyAtContext);
    EXPECT_TRUE(d.familyAtOrigin);
}

// A picture drawn ahead on another thread is shown as the view would draw itself; one drawn for
// another size or another family is drawn again.
TEST(InplaceView, APictureDrawnAheadShowsWhatTheViewDrawsAndIsRedrawnWhenItNoLongerFits)
{
    const auto content = RedBoxView(true);
    auto context = std::make_shared<cv::InplaceContext>(cv::BuildInplaceContext(*content));
    context->camera = cv::MakeSceneCamera(content->GetCameraInfo(), nullptr, Vector3d());
    corvid::test::FamilyOptions options;
    const std::vector<cv::SceneTriangle> family = cv::BuildFamilyTriangles(corvid::test::MakeFamilyData(options));
    std::vector<cv::SceneTriangle> otherFamily = family;
    for (cv::SceneTriangle& t : otherFamily)
        for (Vector3d& p : t.p)
            p = p + Vector3d(-3, 2, 0);

    auto shown = [&](const std::vector<cv::SceneTriangle>& now, const QSize& drawnFor,
                     const std::vector<cv::SceneTriangle>& drawnWith) {
        std::shared_ptr<const cv::InplaceContextView::Picture> picture;
        std::thread([&] { picture = cv::InplaceContextView::Draw(context, drawnWith, drawnFor); }).join();
        cv::InplaceContextView view;
        view.resize(400, 400);
        view.SetPicture(picture, now);
        return view.grab().toImage();
    };
    auto ownDrawing = [&](const std::vector<cv::SceneTriangle>& now) {
        cv::InplaceContextView view;
        view.resize(400, 400);
        view.SetContext(context);
        view.SetFamily(now);
        return view.grab().toImage();
    };
    const QImage expected = ownDrawing(family);
    EXPECT_TRUE(IsLightRed(expected.pixelColor(336, 200)));
    EXPECT_EQ(shown(family, QSize(400, 400), family), expected);
    EXPECT_EQ(shown(family, QSize(200, 300), family), expected);
    const QImage moved = ownDrawing(otherFamily);
    EXPECT_NE(moved, expected);
    EXPECT_EQ(shown(otherFamily, QSize(400, 400), family), moved);
}

TEST(InplaceView, AHugeViewIsDrawnThinnedButCountedWhole)
{
    const std::size_t triangles = cv::kMaxDrawnContextTriangles + 10000;
    auto mesh = IGraphicsMesh::Create();
    mesh->SetVertices(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
    std::vector<std::uint32_t> indices;
    for (std::size_t i = 0; i < triangles; ++i)
        indices.insert(indices.end(), {0, 1, 2});
    mesh->SetTriangleIndices(std::move(indices));
    auto shape = IGraphicsElementShape::Create(ElementId(5));
    shape->AddChild(std::move(mesh));
    InplaceEditSharedViewContent content;
    auto element = OwnerPtr<InplaceEditSharedElementInfo>(new InplaceEditSharedElementInfo);
    element->SetGRep(std::move(shape));
    content.GetSharedElementInfosFW().push_back(std::move(element));
    const cv::InplaceContext context = cv::BuildInplaceContext(content);
    EXPECT_EQ(context.totalTriangles, triangles);
    EXPECT_EQ(context.triangles.size(), cv::kMaxDrawnContextTriangles);
}
