// The widget that draws the family's plan.
#pragma once
#include "FamilyPlan.h"
#include "InplaceContextView.h"

namespace cv {

// The family on its own (no project around it), framed on the family, the origin (the insertion
// point) marked with a cross: its plan, seen from above, or a 3D view in perspective from the
// south-east. It navigates and takes the modelling tools as the in-place views do.
class FamilyShapeView : public InplaceContextView {
    Q_OBJECT
public:
    enum class Kind { Plan, ThreeD };
    explicit FamilyShapeView(Kind kind = Kind::Plan, QWidget* parent = nullptr);

    // The plan as the window last gave it, and the family's triangles drawn from it.
    void SetPlan(FamilyPlan plan);
    const FamilyPlan& Plan() const { return m_plan; }

    QSize sizeHint() const override { return QSize(420, 320); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The tab names the plan; the view has no project view to name.
    QString Title() const override { return QString(); }

private:
    Kind m_kind;
    FamilyPlan m_plan;
};

} // namespace cv
