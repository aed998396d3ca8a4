#pragma once
#include "qolt/ElementId.h"
#include "qolt/Vector3d.h"

#include <gtest/gtest.h>

namespace qolt {
class Canvas;
class IDocument;
class IUiDocument;
class IUiView;
}

namespace corvid::test {

// A project with a storey "1F" at elevation 0, a plan view on it, a 3-D view and an elevation
// view, and two boxes (generic elements with a mesh): A from (0,0,0) to (1000,1000,3000) and
// B from (3000,0,0) to (4000,1000,3000). Shown in a UI document whose current view is the plan.
class UiProjectTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    qolt::IUiView* ViewOfType(const std::wstring& viewTypeName) const;
    qolt::Canvas* CanvasOf(qolt::IUiView* view) const;
    // A generic element showing a box between the two corners.
    qolt::ElementId AddBox(const qolt::Vector3d& min, const qolt::Vector3d& max);

    qolt::IDocument* m_doc = nullptr;
    qolt::IUiDocument* m_uiDoc = nullptr;
    qolt::ElementId m_levelId;
    qolt::ElementId m_planViewId;
    qolt::ElementId m_view3dId;
    qolt::ElementId m_elevationViewId;
    qolt::ElementId m_boxA;
    qolt::ElementId m_boxB;
};

} // namespace corvid::test
