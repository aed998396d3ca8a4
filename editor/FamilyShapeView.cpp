// The widget that draws the family's plan.
#include "FamilyShapeView.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace cv {

FamilyShapeView::FamilyShapeView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void FamilyShapeView::SetPlan(FamilyPlan plan)
{
    // The same shape again (a refresh after a save, the same family opened again): no repaint.
    if (plan.triangles == m_plan.triangles && plan.bounds == m_plan.bounds) {
        m_plan.skippedNodes = plan.skippedNodes;
        return;
    }
    m_plan = std::move(plan);
    update();
}

void FamilyShapeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_plan.triangles.empty()) {
        painter.setPen(Qt::darkGray);
        painter.drawText(rect(), Qt::AlignCenter, tr("没有形体"));
        return;
    }
    // The origin always shows, so that the insertion point can be judged against the shape.
    QRectF bounds = m_plan.bounds.united(QRectF(QPointF(0, 0), QSizeF(1e-9, 1e-9)));
    const double margin = 20;
    const double w = std::max(1.0, width() - 2 * margin);
    const double h = std::max(1.0, height() - 2 * margin);
    const double scale = std::min(w / std::max(bounds.width(), 1e-9), h / std::max(bounds.height(), 1e-9));
    // Plan coordinates have y pointing up; the widget's y points down.
    QTransform toWidget;
    toWidget.translate(width() / 2.0, height() / 2.0);
    toWidget.scale(scale, -scale);
    toWidget.translate(-bounds.center().x(), -bounds.center().y());

    painter.setPen(QPen(QColor(90, 80, 70), 1));
    painter.setBrush(QColor(200, 180, 160, 110));
    for (const QPolygonF& triangle : m_plan.triangles)
        painter.drawPolygon(toWidget.map(triangle));

    const QPointF origin = toWidget.map(QPointF(0, 0));
    painter.setPen(QPen(Qt::red, 1.5));
    painter.drawLine(origin - QPointF(8, 0), origin + QPointF(8, 0));
    painter.drawLine(origin - QPointF(0, 8), origin + QPointF(0, 8));
}

} // namespace cv
