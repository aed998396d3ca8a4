// The widget that draws the family's plan.
#include "FamilyShapeView.h"

#include <QPainter>

namespace cv {

FamilyShapeView::FamilyShapeView(Kind kind, QWidget* parent) : InplaceContextView(parent), m_kind(kind)
{
    if (kind == Kind::ThreeD) {
        // Nothing around the family; only the way the view looks at it.
        auto context = std::make_shared<InplaceContext>();
        context->camera.valid = true;
        context->camera.fromProjectCamera = true;
        context->camera.perspective = true;
        context->camera.direction = qolt::Vector3d(-1, 1, -1).Normalized();
        context->camera.up = qolt::Vector3d(0, 0, 1);
        context->camera.fieldOfViewDegrees = 45;
        SetContext(std::move(context));
    }
}

void FamilyShapeView::SetPlan(FamilyPlan plan)
{
    m_plan = std::move(plan);
}

void FamilyShapeView::paintEvent(QPaintEvent* event)
{
    InplaceContextView::paintEvent(event);
    if (m_kind == Kind::Plan ? m_plan.triangles.empty() : !HasFamily()) {
        QPainter painter(this);
        painter.setPen(Qt::darkGray);
        painter.drawText(rect(), Qt::AlignCenter, tr("没有形体"));
    }
}

} // namespace cv
