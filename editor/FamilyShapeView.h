// The widget that draws the family's plan.
#pragma once
#include "FamilyPlan.h"

#include <QWidget>

namespace cv {

// Draws the family's plan: the projected triangles scaled to fit, the origin (the insertion
// point) marked with a cross.
class FamilyShapeView : public QWidget {
    Q_OBJECT
public:
    explicit FamilyShapeView(QWidget* parent = nullptr);

    void SetPlan(FamilyPlan plan);
    const FamilyPlan& Plan() const { return m_plan; }

    QSize sizeHint() const override { return QSize(420, 320); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FamilyPlan m_plan;
};

} // namespace cv
