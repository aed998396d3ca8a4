// The widget that draws the family's plan.
#include "FamilyShapeView.h"

#include <QPainter>

namespace cv {

FamilyShapeView::FamilyShapeView(QWidget* parent) : InplaceContextView(parent) {}

void FamilyShapeView::SetPlan(FamilyPlan plan)
{
    m_plan = std::move(plan);
}

void FamilyShapeView::paintEvent(QPaintEvent* event)
{
    InplaceContextView::paintEvent(event);
    // The base class has painted and closed its painter by now, so a second one may open on the
    // widget to write the notice over it.
    if (m_plan.triangles.empty()) {
        QPainter painter(this);
        painter.setPen(Qt::darkGray);
        painter.drawText(rect(), Qt::AlignCenter, tr("没有形体"));
    }
}

} // namespace cv
