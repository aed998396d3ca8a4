// The family editor's views driven offscreen as a person drives them: the camera after the
// wheel, the middle button and the keys, and the box, move and delete tools with their snapping
// and typed lengths, down to the family's geometry.

#include "EditorMainWindow.h"
#include "FamilySession.h"
#include "InplaceContextView.h"
#include "InplaceScene.h"
#include "ModelFixtures.h"
#include "ModelTools.h"

#include "model/DrivenDimensions.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/InplaceEditSharedCameraInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace qolt;
using cv::FamilySession;

namespace {

// A column whose top is not a round number in binary, beside the insertion point.
const Vector3d kColumnMin(0.8, 0.1, -3.0);
const Vector3d kColumnMax(1.2, 0.5, 0.3);

// The surroundings: the column, and a second one far off; seen from above (plan) or from the
// south-east in perspective (3D).
std::shared_ptr<cv::InplaceContext> Surroundings(bool plan)
{
    InplaceEditSharedViewContent content;
    for (const Vector3d& offset : {Vector3d(0, 0, 0), Vector3d(6, 4, 0)}) {
        auto element = OwnerPtr<InplaceEditSharedElementInfo>(new InplaceEditSharedElementInfo);
        element->SetGRep(corvid::test::MakeBoxShape(kColumnMin + offset, kColumnMax + offset, ElementId(7)));
        content.GetSharedElementInfosFW().push_back(std::move(element));
    }
    InplaceEditSharedCameraInfo camera;
    camera.SetType(plan ? 1 : 2);
    camera.SetPosition(plan ? Vector3d(0, 0, 50) : Vector3d(6, -6, 6));
    camera.SetDirection(plan ? Vector3d(0, 0, -1) : Vector3d(-1, 1, -1));
    camera.SetUpDirection(plan ? Vector3d(0, 1, 0) : Vector3d(0, 0, 1));
    camera.SetOrthoWindowHeight(40);
    camera.SetFieldOfView(50);
    auto context = std::make_shared<cv::InplaceContext>(cv::BuildInplaceContext(content));
    context->viewName = plan ? QStringLiteral("1F平面") : QStringLiteral("三维");
    context->camera = cv::MakeSceneCamera(&camera, nullptr, Vector3d());
    return context;
}

void Send(QWidget* widget, QEvent* event)
{
    QApplication::sendEvent(widget, event);
}

void Press(QWidget* w, const QPointF& at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseButtonPress, at, button, button, modifiers);
    Send(w, &e);
}

void Release(QWidget* w, const QPointF& at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
    Send(w, &e);
}

void MoveTo(QWidget* w, const QPointF& at, Qt::MouseButtons buttons = Qt::NoButton,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseMove, at, Qt::NoButton, buttons, modifiers);
    Send(w, &e);
}

void Click(QWidget* w, const QPointF& at)
{
    MoveTo(w, at);
    Press(w, at, Qt::LeftButton);
    Release(w, at, Qt::LeftButton);
}

void Drag(QWidget* w, const QPointF& from, const QPointF& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    Press(w, from, Qt::MiddleButton, modifiers);
    MoveTo(w, (from + to) / 2, Qt::MiddleButton, modifiers);
    MoveTo(w, to, Qt::MiddleButton, modifiers);
    Release(w, to, Qt::MiddleButton, modifiers);
}

void Wheel(QWidget* w, const QPointF& at, int delta)
{
    QWheelEvent e(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    Send(w, &e);
}

void Key(QWidget* w, int key, const QString& text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    Send(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    Send(w, &release);
}

// Types into the view as a person does: the first key reaches the view, which hands it to the
// field, the rest go to the field; Enter takes it.
void Type(cv::InplaceContextView& view, const QString& text)
{
    Key(&view, text[0].unicode(), text.left(1));
    for (int i = 1; i < text.size(); ++i)
        Key(view.TypedField(), text[i].unicode(), text.mid(i, 1));
    Key(view.TypedField(), Qt::Key_Return);
}

QPointF Pixel(const cv::InplaceContextView& view, const Vector3d& p)
{
    QPointF pixel;
    EXPECT_TRUE(view.PixelOf(p, &pixel));
    return pixel;
}

// The box of top-level part `node` of the family's shape as stored.
Box3d PartBox(const FamilySession& session, int node)
{
    return session.Data().shape->GetChild(node)->GetBox();
}

// A window with a new in-place family (the default 0.6 x 0.6 x 1 box at the origin) and the
// project's plan and 3D view around it, as an in-place edit shows them.
struct Editing {
    FamilySession session;
    cv::EditorMainWindow window{&session};
    cv::InplaceContextView* plan = nullptr;
    cv::InplaceContextView* view3d = nullptr;

    Editing()
    {
        session.CreateNew(QStringLiteral("柱帽1"), UniIdentity(), true);
        window.SetInplaceMode(true);
        plan = window.InplaceView(QStringLiteral("1F平面"));
        view3d = window.InplaceView(QStringLiteral("三维"));
        plan->SetContext(Surroundings(true));
        view3d->SetContext(Surroundings(false));
        for (cv::InplaceContextView* v : {plan, view3d})
            v->SetFamily(Family());
        window.resize(1000, 640);
        window.show();
        Show(view3d);
        Show(plan);
        QApplication::processEvents();
        // The in-place conversation draws every change of the family into the views.
        QObject::connect(&session, &FamilySession::Changed, &window, [this] {
            for (cv::InplaceContextView* v : {plan, view3d})
                v->SetFamily(Family());
        });
    }
    std::vector<cv::SceneTriangle> Family() const { return cv::BuildFamilyTriangles(session.Data(), session.Shape()); }
    void Show(cv::InplaceContextView* v) { window.ShowInplaceView(v->property("viewName").toString()); }
};

} // namespace

TEST(ModelViewNavigation, WheelZoomsAtTheCursorMiddleButtonPansShiftOrbitsHomeFits)
{
    Editing e;
    cv::InplaceContextView& plan = *e.plan;
    // Opened framed on the family: its box and origin, doubled, fill the view's height.
    EXPECT_DOUBLE_EQ(plan.Camera().GetOrthoWindowHeight(), 2.2 * 1.0);
    EXPECT_NEAR(Pixel(plan, Vector3d(0, 0, 0)).x(), plan.width() / 2.0, 1e-9);
    const QRectF inside(0, 0, plan.width(), plan.height());

    // The wheel keeps what lies under the cursor under it.
    const QPointF cursor(420, 130);
    Vector3d under, ray;
    plan.Camera().PixelRay(cursor.x(), cursor.y(), under, ray);
    Wheel(&plan, cursor, 240);
    EXPECT_NEAR(plan.Camera().GetOrthoWindowHeight(), 2.2 / 1.44, 1e-12);
    const QPointF after = Pixel(plan, under);
    EXPECT_NEAR(after.x(), cursor.x(), 1e-6);
    EXPECT_NEAR(after.y(), cursor.y(), 1e-6);

    // The middle button drags the picture along.
    const QPointF origin = Pixel(plan, Vector3d::Zero());
    Drag(&plan, QPointF(100, 100), QPointF(160, 70));
    EXPECT_NEAR(Pixel(plan, Vector3d::Zero()).x(), origin.x() + 60, 1e-6);
    EXPECT_NEAR(Pixel(plan, Vector3d::Zero()).y(), origin.y() - 30, 1e-6);
    // A plan does not orbit: Shift with the middle button pans it too.
    Drag(&plan, QPointF(100, 100), QPointF(110, 100), Qt::ShiftModifier);
    EXPECT_EQ(plan.Camera().GetDirection(), Vector3d(0, 0, -1));
    EXPECT_NEAR(Pixel(plan, Vector3d::Zero()).x(), origin.x() + 70, 1e-6);

    // Home shows everything, the far column too; F frames the family again.
    Key(&plan, Qt::Key_Home);
    for (const Vector3d& p : {kColumnMin, kColumnMax + Vector3d(6, 4, 0)}) {
        const QPointF at = Pixel(plan, p);
        EXPECT_TRUE(inside.contains(at)) << at.x() << "," << at.y();
    }
    Key(&plan, Qt::Key_F);
    EXPECT_DOUBLE_EQ(plan.Camera().GetOrthoWindowHeight(), 2.2);

    // The 3D view orbits about the family with Shift: the family's middle stays where it is drawn.
    cv::InplaceContextView& view3d = *e.view3d;
    EXPECT_EQ(view3d.Camera().GetType(), CameraType::Perspective);
    EXPECT_FALSE(view3d.IsPlan());
    const Vector3d middle(0, 0, 0.5);
    const QPointF before = Pixel(view3d, middle);
    e.Show(&view3d);
    EXPECT_NEAR(before.x(), view3d.width() / 2.0, 1e-6);
    const Vector3d direction = view3d.Camera().GetDirection();
    Drag(&view3d, QPointF(300, 200), QPointF(380, 170), Qt::ShiftModifier);
    EXPECT_GT((view3d.Camera().GetDirection() - direction).Length(), 0.1);
    EXPECT_GT(view3d.Camera().GetUpDirection().Z(), 0) << "never upside down";
    EXPECT_NEAR(Pixel(view3d, middle).x(), before.x(), 1e-6);
    EXPECT_NEAR(Pixel(view3d, middle).y(), before.y(), 1e-6);
    // A middle double click fits everything in.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    Send(&view3d, &twice);
    for (const Vector3d& p : {kColumnMin, kColumnMax + Vector3d(6, 4, 0)})
        EXPECT_TRUE(inside.contains(Pixel(view3d, p)));
}

// The surroundings are drawn anew when the camera moves, never for a hover or a family change.
TEST(ModelViewNavigation, OnlyACameraChangeRedrawsTheSurroundings)
{
    Editing e;
    cv::InplaceContextView& plan = *e.plan;
    plan.grab();
    const int drawn = plan.ContextRenderCount();
    plan.SetTool(cv::InplaceContextView::Tool::Box);
    MoveTo(&plan, QPointF(200, 200));
    MoveTo(&plan, QPointF(220, 210));
    plan.grab();
    QString error;
    ASSERT_TRUE(e.session.AddBox(Vector3d(0, 0, 1), 0.2, 0.2, 0.2, &error));
    plan.grab();
    EXPECT_EQ(plan.ContextRenderCount(), drawn);
    Wheel(&plan, QPointF(200, 200), 120);
    plan.grab();
    EXPECT_EQ(plan.ContextRenderCount(), drawn + 1);
}
