// The family editor's views driven offscreen as a person drives them: the camera after the
// wheel, the middle button and the keys, and the box, move and delete tools with their snapping
// and typed lengths, down to the family's geometry.

#include "EditorMainWindow.h"
#include "FamilyShapeView.h"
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
#include <QLabel>
#include <QLineF>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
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

// A column cap drawn on the column's top in the plan: both corners snap to the top's corners
// (the top before the column's foot, which lies under it in the plan), the height is typed; the
// box's underside is the column's top to the last bit, and its sides the column's sides.
TEST(BoxTool, ACapDrawnOnAColumnSitsExactlyOnIt)
{
    Editing e;
    cv::InplaceContextView& plan = *e.plan;
    Key(&plan, Qt::Key_Home);
    e.window.Tools()->BoxAction()->trigger();
    ASSERT_EQ(plan.CurrentTool(), cv::InplaceContextView::Tool::Box);
    EXPECT_FALSE(e.window.Tools()->PromptLabel()->text().isEmpty());

    // Near the corner, not on it: the snap is shown at the corner.
    MoveTo(&plan, Pixel(plan, kColumnMin) + QPointF(3, -2));
    EXPECT_EQ(plan.CurrentSnap().kind, cv::SnapKind::Vertex);
    EXPECT_EQ(plan.CurrentSnap().point.Z(), kColumnMax.Z()) << "the top's corner, not the foot's";
    const QImage shown = plan.grab().toImage();
    const QPointF at = Pixel(plan, Vector3d(kColumnMin.X(), kColumnMin.Y(), kColumnMax.Z()));
    const QColor mark = shown.pixelColor((at + QPointF(5, 0)).toPoint());
    EXPECT_GT(mark.blue(), mark.red() + 80) << "the vertex mark: " << mark.name().toStdString();

    Click(&plan, Pixel(plan, kColumnMin) + QPointF(3, -2));
    Click(&plan, Pixel(plan, kColumnMax) + QPointF(-2, 3));
    // A plan cannot show a height: it is typed, in millimetres.
    Type(plan, QStringLiteral("250"));
    ASSERT_EQ(e.session.ShapeNodeCount(), 2);
    const Box3d cap = PartBox(e.session, 1);
    EXPECT_EQ(cap.GetMin(), Vector3d(kColumnMin.X(), kColumnMin.Y(), kColumnMax.Z()));
    EXPECT_EQ(cap.GetMax().X(), kColumnMax.X());
    EXPECT_EQ(cap.GetMax().Y(), kColumnMax.Y());
    EXPECT_EQ(cap.GetMax().Z(), kColumnMax.Z() + 0.25);
    EXPECT_EQ(plan.CurrentTool(), cv::InplaceContextView::Tool::Box) << "the tool stays for the next box";
}

// In 3D the corners snap to the top face itself and the height follows the cursor up the
// vertical; the point on the face takes the face's height bit for bit.
TEST(BoxTool, InThreeDimensionsPointsSnapToFacesEdgesAndTheFamily)
{
    Editing e;
    cv::InplaceContextView& view = *e.view3d;
    e.Show(&view);
    Key(&view, Qt::Key_Home);
    view.SetTool(cv::InplaceContextView::Tool::Box);
    // The family's own corner: the default box's top corner.
    MoveTo(&view, Pixel(view, Vector3d(0.3, -0.3, 1.0)) + QPointF(2, 0));
    EXPECT_EQ(view.CurrentSnap().kind, cv::SnapKind::Vertex);
    EXPECT_TRUE(view.CurrentSnap().family);
    EXPECT_EQ(view.CurrentSnap().point, Vector3d(0.3, -0.3, 1.0));

    // Closer to the column's top, zooming at it.
    const Vector3d topMiddle((kColumnMin.X() + kColumnMax.X()) / 2, (kColumnMin.Y() + kColumnMax.Y()) / 2, kColumnMax.Z());
    const Vector3d topCorner(kColumnMin.X(), kColumnMin.Y(), kColumnMax.Z());
    for (int i = 0; i < 40 && QLineF(Pixel(view, topMiddle), Pixel(view, topCorner)).length() < 80; ++i)
        Wheel(&view, Pixel(view, topMiddle), 120);
    ASSERT_GE(QLineF(Pixel(view, topMiddle), Pixel(view, topCorner)).length(), 80);
    MoveTo(&view, Pixel(view, topMiddle));
    ASSERT_EQ(view.CurrentSnap().kind, cv::SnapKind::Face);
    EXPECT_EQ(view.CurrentSnap().point.Z(), kColumnMax.Z());
    EXPECT_FALSE(view.CurrentSnap().family);

    // Halfway along a top edge: the edge, at the top's height and on the column's side.
    const Vector3d edgeMiddle(topMiddle.X(), kColumnMin.Y(), kColumnMax.Z());
    MoveTo(&view, Pixel(view, edgeMiddle) + QPointF(1, 1));
    ASSERT_EQ(view.CurrentSnap().kind, cv::SnapKind::Edge);
    EXPECT_EQ(view.CurrentSnap().point.Y(), kColumnMin.Y());
    EXPECT_EQ(view.CurrentSnap().point.Z(), kColumnMax.Z());
    EXPECT_NEAR(view.CurrentSnap().point.X(), edgeMiddle.X(), 0.02);

    Click(&view, Pixel(view, topMiddle));
    const Vector3d far(kColumnMax.X() - 0.05, kColumnMax.Y() - 0.05, kColumnMax.Z());
    Click(&view, Pixel(view, far));
    // The height: the cursor up the vertical through the far corner, 0.4 above the top.
    const Vector3d up(far.X(), far.Y(), kColumnMax.Z() + 0.4);
    Click(&view, Pixel(view, up));
    ASSERT_EQ(e.session.ShapeNodeCount(), 2);
    const Box3d box = PartBox(e.session, 1);
    EXPECT_EQ(box.GetMin().Z(), kColumnMax.Z());
    EXPECT_NEAR(box.GetMax().Z(), up.Z(), 1e-6);
    EXPECT_NEAR(box.GetMin().X(), topMiddle.X(), 1e-6);
    EXPECT_NEAR(box.GetMax().Y(), far.Y(), 1e-6);
}

// Typed lengths at each step, in millimetres; what does not fit the step is refused and stays in
// the field, and Esc steps back.
TEST(BoxTool, TypedCornersSizesAndHeight)
{
    Editing e;
    cv::InplaceContextView& plan = *e.plan;
    plan.SetTool(cv::InplaceContextView::Tool::Box);
    struct Step {
        const char* text;
        bool taken;
    };
    for (const Step& step : {Step{"abc", false}, Step{"1,2,3,4", false}, Step{"800, 100; 300", true},
                             Step{"400", false}, Step{"400,0", false}, Step{"400 400", true}, Step{"0", false},
                             Step{"-200", true}}) {
        const QString text = QString::fromUtf8(step.text);
        plan.TypedField()->setText(text);
        Key(plan.TypedField(), Qt::Key_Return);
        EXPECT_EQ(plan.TypedField()->text().isEmpty(), step.taken) << step.text;
        plan.TypedField()->clear();
    }
    ASSERT_EQ(e.session.ShapeNodeCount(), 2);
    const Box3d box = PartBox(e.session, 1);
    EXPECT_EQ(box.GetMin(), Vector3d(0.8, 0.1, 0.3 - 0.2));
    EXPECT_EQ(box.GetMax(), Vector3d(0.8 + 0.4, 0.1 + 0.4, 0.3));

    // Esc steps back a point, then leaves the tool.
    Type(plan, QStringLiteral("0,0"));
    Key(&plan, Qt::Key_Escape);
    EXPECT_EQ(plan.CurrentTool(), cv::InplaceContextView::Tool::Box);
    Key(&plan, Qt::Key_Escape);
    EXPECT_EQ(plan.CurrentTool(), cv::InplaceContextView::Tool::Select);
    EXPECT_EQ(e.session.ShapeNodeCount(), 2);
}

// A drawn box is picked, moved onto the column's corner, deleted, and all of it undone and redone
// as every edit of the family.
TEST(BoxTool, MoveDeleteUndoRedo)
{
    Editing e;
    cv::InplaceContextView& plan = *e.plan;
    Key(&plan, Qt::Key_Home);
    QString error;
    ASSERT_TRUE(e.session.AddBoxBetween(Vector3d(-0.9, -0.9, 0), Vector3d(-0.7, -0.7, 0.2), false, &error));
    // Picking: the small box, then the default box, then nothing.
    Click(&plan, Pixel(plan, Vector3d(-0.8, -0.8, 0.2)));
    EXPECT_EQ(plan.SelectedNode(), 1);
    Click(&plan, Pixel(plan, Vector3d(0.1, 0.1, 1)));
    EXPECT_EQ(plan.SelectedNode(), 0);
    Click(&plan, Pixel(plan, Vector3d(-0.5, 0.8, 0)));
    EXPECT_EQ(plan.SelectedNode(), -1);
    EXPECT_FALSE(e.window.Tools()->MoveAction()->isEnabled());

    // Move the small box from its corner onto the column's corner.
    Click(&plan, Pixel(plan, Vector3d(-0.8, -0.8, 0.2)));
    ASSERT_EQ(plan.SelectedNode(), 1);
    e.window.Tools()->MoveAction()->trigger();
    ASSERT_EQ(plan.CurrentTool(), cv::InplaceContextView::Tool::Move);
    Click(&plan, Pixel(plan, Vector3d(-0.7, -0.7, 0.2)) + QPointF(1, 1));
    Click(&plan, Pixel(plan, kColumnMin) + QPointF(1, -1));
    EXPECT_EQ(plan.CurrentTool(), cv::InplaceContextView::Tool::Select);
    const Box3d moved = PartBox(e.session, 1);
    EXPECT_DOUBLE_EQ(moved.GetMax().X(), kColumnMin.X());
    EXPECT_DOUBLE_EQ(moved.GetMax().Y(), kColumnMin.Y());
    EXPECT_DOUBLE_EQ(moved.GetMax().Z(), kColumnMax.Z()) << "the base point's corner onto the top's corner";
    // A typed offset moves it on.
    Click(&plan, Pixel(plan, moved.GetCenter()));
    plan.SetTool(cv::InplaceContextView::Tool::Move);
    Type(plan, QStringLiteral("100,0,-300"));
    EXPECT_DOUBLE_EQ(PartBox(e.session, 1).GetMax().X(), kColumnMin.X() + 0.1);
    EXPECT_DOUBLE_EQ(PartBox(e.session, 1).GetMax().Z(), kColumnMax.Z() - 0.3);

    // Delete the selected box with the key.
    Click(&plan, Pixel(plan, PartBox(e.session, 1).GetCenter()));
    ASSERT_EQ(plan.SelectedNode(), 1);
    Key(&plan, Qt::Key_Delete);
    EXPECT_EQ(e.session.ShapeNodeCount(), 1);
    EXPECT_EQ(plan.SelectedNode(), -1);

    ASSERT_TRUE(e.session.Undo());
    EXPECT_EQ(e.session.ShapeNodeCount(), 2);
    ASSERT_TRUE(e.session.Undo());
    ASSERT_TRUE(e.session.Undo());
    EXPECT_DOUBLE_EQ(PartBox(e.session, 1).GetMax().X(), -0.7);
    ASSERT_TRUE(e.session.Redo());
    EXPECT_DOUBLE_EQ(PartBox(e.session, 1).GetMax().X(), kColumnMin.X());
    ASSERT_TRUE(e.session.Redo());
    ASSERT_TRUE(e.session.Redo());
    EXPECT_EQ(e.session.ShapeNodeCount(), 1);
    // The views show the family as it is after each step: the deleted box takes no click.
    EXPECT_EQ(plan.FamilyNodeAt(Pixel(plan, Vector3d(-0.8, -0.8, 0.2))), -1);
}

// With 尺寸驱动参数 set, the box drawn is the one 宽度, 深度 and 高度 drive, and the type measures
// it; deleting it takes its dimensions along, and the default box is no longer driven by them.
TEST(BoxTool, ADrawnBoxMayDriveTheDimensions)
{
    Editing e;
    cv::InplaceContextView& plan = *e.plan;
    e.window.Tools()->DriveAction()->setChecked(true);
    plan.SetTool(cv::InplaceContextView::Tool::Box);
    Type(plan, QStringLiteral("800,100,300"));
    Type(plan, QStringLiteral("400,250"));
    Type(plan, QStringLiteral("200"));
    ASSERT_EQ(e.session.ShapeNodeCount(), 2);
    EXPECT_EQ(e.session.Data().drivenDimensions, DrivenDimensions::ForBox(1));
    auto value = [&e](const UniIdentity& id) {
        for (const auto& p : e.session.Data().instanceTypes[0].parameters)
            if (p.definition == id)
                return DrivenDimensions::ValueOf(p).millimetres;
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(value(DrivenDimensions::Width()), 400);
    EXPECT_DOUBLE_EQ(value(DrivenDimensions::Depth()), 250);
    EXPECT_DOUBLE_EQ(value(DrivenDimensions::Height()), 200);
    // 宽度 now stretches the drawn box, and the default box keeps its size.
    QString error;
    ASSERT_TRUE(e.session.SetParameter(QStringLiteral("宽度"), QStringLiteral("500"), &error)) << error.toStdString();
    EXPECT_NEAR(e.session.Shape()->GetChild(1)->GetBox().GetMax().X() - e.session.Shape()->GetChild(1)->GetBox().GetMin().X(), 0.5, 1e-12);
    EXPECT_NEAR(e.session.Shape()->GetChild(0)->GetBox().GetMax().X(), 0.3, 1e-12);

    ASSERT_TRUE(e.session.DeleteNode(1, &error));
    EXPECT_TRUE(e.session.Data().drivenDimensions.empty());
    ASSERT_TRUE(e.session.DeleteNode(0, &error));
    EXPECT_FALSE(e.session.DeleteNode(0, &error)) << "nothing left to delete";
}

// Deleting a part before the driven one keeps the drives on the part they drove.
TEST(BoxTool, DrivesFollowTheirPartWhenAnEarlierOneGoes)
{
    FamilySession session;
    session.CreateNew(QStringLiteral("族1"));
    QString error;
    ASSERT_TRUE(session.AddBoxBetween(Vector3d(1, 1, 0), Vector3d(2, 2, 1), false, &error));
    ASSERT_TRUE(session.AddBoxBetween(Vector3d(3, 3, 0), Vector3d(4, 4, 1), true, &error));
    ASSERT_EQ(session.Data().drivenDimensions, DrivenDimensions::ForBox(2));
    ASSERT_TRUE(session.DeleteNode(0, &error));
    EXPECT_EQ(session.Data().drivenDimensions, DrivenDimensions::ForBox(1));
    EXPECT_EQ(session.Shape()->GetChild(1)->GetBox().GetMin(), Vector3d(3, 3, 0));
    EXPECT_FALSE(session.AddBoxBetween(Vector3d(0, 0, 0), Vector3d(1, 0, 1), false, &error)) << "no depth";
    EXPECT_FALSE(session.MoveNode(5, Vector3d(1, 0, 0), &error));
}

// A family on its own has a plan and a 3D view of its own, which navigate and take the tools.
TEST(BoxTool, AFamilyOnItsOwnIsShapedInItsPlanAndThreeDimensionalView)
{
    FamilySession session;
    cv::EditorMainWindow window(&session);
    session.CreateNew(QStringLiteral("族1"));
    window.resize(1000, 640);
    window.show();
    cv::FamilyShapeView& view = *window.ShapeView3d();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("EditorViews"));
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentWidget(&view);
    QApplication::processEvents();
    EXPECT_EQ(view.Camera().GetType(), CameraType::Perspective);
    EXPECT_EQ(window.ShapeView()->Camera().GetDirection(), Vector3d(0, 0, -1));
    // The default box drawn in the middle of the view, seen from above the south-east.
    const QImage drawn = view.grab().toImage();
    EXPECT_NE(drawn.pixelColor(view.width() / 2, view.height() / 2), QColor(Qt::white));
    EXPECT_GT(view.Camera().GetPosition().X(), 0);
    EXPECT_LT(view.Camera().GetPosition().Y(), 0);

    // On the default box's top corner, a box 200 high.
    window.Tools()->BoxAction()->trigger();
    ASSERT_EQ(view.CurrentTool(), cv::InplaceContextView::Tool::Box);
    Click(&view, Pixel(view, Vector3d(-0.3, -0.3, 1)) + QPointF(2, 1));
    Type(view, QStringLiteral("300,300"));
    Type(view, QStringLiteral("200"));
    ASSERT_EQ(session.ShapeNodeCount(), 2);
    EXPECT_EQ(PartBox(session, 1).GetMin(), Vector3d(-0.3, -0.3, 1));
    EXPECT_EQ(PartBox(session, 1).GetMax(), Vector3d(-0.3 + 0.3, -0.3 + 0.3, 1 + 0.2));
    EXPECT_EQ(window.ShapeView()->Plan().triangles.size(), 8u) << "the plan shows it too";
}

// A script drives the tools as a person does: the cursor on a point, a click, typed lengths.
TEST(BoxTool, AScriptDrawsWithTheTools)
{
    Editing e;
    cv::ModelTools& tools = *e.window.Tools();
    Key(e.plan, Qt::Key_Home);
    QString error;
    EXPECT_FALSE(tools.ScriptTool(QStringLiteral("move"), &error)) << "nothing selected";
    EXPECT_FALSE(tools.ScriptTool(QStringLiteral("sphere"), &error));
    ASSERT_TRUE(tools.ScriptTool(QStringLiteral("box"), &error)) << error.toStdString();
    ASSERT_TRUE(tools.ScriptPoint(kColumnMin, false, &error)) << error.toStdString();
    EXPECT_EQ(e.plan->CurrentSnap().kind, cv::SnapKind::Vertex);
    ASSERT_TRUE(tools.ScriptPoint(kColumnMin, true, &error));
    ASSERT_TRUE(tools.ScriptPoint(kColumnMax, true, &error));
    EXPECT_FALSE(tools.ScriptType(QStringLiteral("1,2"), &error)) << "a height is one length";
    ASSERT_TRUE(tools.ScriptType(QStringLiteral("250"), &error));
    ASSERT_EQ(e.session.ShapeNodeCount(), 2);
    EXPECT_EQ(PartBox(e.session, 1).GetMin(), Vector3d(kColumnMin.X(), kColumnMin.Y(), kColumnMax.Z()));
    EXPECT_FALSE(tools.ScriptPoint(Vector3d(500, 0, 0), false, &error)) << "out of sight";
}

// The note of what the tool asks for stands beside the cursor and stays readable: on the other
// side near the right or bottom edge, and never cut off at the left, where a long note (English)
// would otherwise start before the view when the cursor is left of the middle.
TEST(BoxTool, ThePromptBesideTheCursorStaysInTheView)
{
    const QSizeF view(640, 440);
    const struct {
        QPointF cursor;
        QSizeF note;
        QPointF topLeft;
    } cases[] = {
        {{100, 100}, {200, 20}, {116, 120}},  // below and right of the cursor
        {{600, 100}, {200, 20}, {392, 120}},  // near the right edge: left of it
        {{100, 430}, {200, 20}, {116, 402}},  // near the bottom: above it
        {{360, 400}, {340, 24}, {12, 368}},   // too wide for the right: left of it, ending 8 px before it
        {{300, 400}, {340, 24}, {0, 368}},    // too wide for either side: from the left edge
        {{10, 10}, {700, 460}, {0, 0}},       // larger than the view: from its top left
    };
    for (const auto& c : cases) {
        const QRectF box = cv::PromptBesideCursor(c.cursor, c.note, view);
        EXPECT_EQ(box.topLeft(), c.topLeft) << c.cursor.x() << ", " << c.cursor.y();
        EXPECT_EQ(box.size(), c.note);
    }
}
