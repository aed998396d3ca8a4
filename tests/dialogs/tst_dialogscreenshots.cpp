// Both variants of the new in-place family dialog drawn by a real X server (Xvfb): the pictures
// are kept beside the test results, and each is checked against the form's layout, so that a
// change of the form that breaks it fails here.
#include "NewInPlaceFamDlg.h"
#include "TestSupport.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IModelView.h"
#include "qolt/IUiDocumentViewManager.h"
#include "tq/TqTitleBar.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using qolt::BuiltInCategoryUniIdentities;

namespace {

QRect RectIn(QWidget* dialog, const char* name)
{
    auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(name));
    if (!widget) {
        ADD_FAILURE() << "no widget " << name;
        return QRect();
    }
    return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
}

// Share of the pixels of `area` in `image` that are close to `colour`.
double ShareOf(const QImage& image, const QRect& area, QColor colour)
{
    int near = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++all;
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 40)
                ++near;
        }
    return all ? double(near) / all : 0.0;
}

class DialogScreenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs under Xvfb";
        std::wstring error;
        m_doc = qolt::IApplication::Get()->OpenDocument(
            (corvid::test::SourceDir() + QStringLiteral("/samples/sample-project.cvproj")).toStdWString(), &error);
        ASSERT_NE(m_doc, nullptr);
        qolt::IUiDocumentViewManager::Get()->OpenUiDocument(m_doc);
        m_artefacts = QDir(corvid::test::BinDir() + QStringLiteral("/../test-artefacts")).absolutePath();
        QDir().mkpath(m_artefacts);
    }
    void TearDown() override
    {
        qolt::IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        qolt::IApplication::Get()->CloseAllDocuments();
    }

    // Shows the dialog on the X server and returns what the server drew for its window.
    QImage Shoot(NewInPlaceFamDlg& dialog, const QString& fileName)
    {
        dialog.move(40, 40);
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Let the server finish drawing before reading its framebuffer.
        corvid::test::WaitFor([&] { return !dialog.grab().isNull(); });
        QTest::qWait(200);
        QImage image = dialog.screen()->grabWindow(dialog.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(image.save(m_artefacts + QLatin1Char('/') + fileName)) << fileName.toStdString();
        return image;
    }

    // What both variants share: the fixed size, the title bar across the top, the table between
    // the fields and the buttons, the buttons at the lower right inside the 9-pixel margin.
    void CheckCommonLayout(NewInPlaceFamDlg& dialog, const QImage& image)
    {
        EXPECT_EQ(image.size(), QSize(240, 320));
        EXPECT_EQ(dialog.size(), QSize(240, 320));
        const QRect title = RectIn(&dialog, "yarv_title");
        EXPECT_EQ(title, QRect(0, 0, 240, title.height()));
        EXPECT_GE(title.height(), 30);
        const QRect name = RectIn(&dialog, "famNameLineEdit");
        const QRect nameLabel = RectIn(&dialog, "famNameLabel");
        const QRect table = RectIn(&dialog, "categoriesTableWidget");
        const QRect ok = RectIn(&dialog, "okPushButton");
        const QRect cancel = RectIn(&dialog, "cancelPushButton");
        EXPECT_EQ(nameLabel.left(), 9);
        EXPECT_GE(name.left(), nameLabel.right() + 10); // the fixed 10-pixel spacer
        EXPECT_EQ(name.right(), 240 - 9 - 1);
        EXPECT_EQ(table.left(), 9);
        EXPECT_EQ(table.right(), 240 - 9 - 1);
        EXPECT_GT(table.top(), name.bottom());
        EXPECT_GT(ok.top(), table.bottom());
        EXPECT_LT(ok.right(), cancel.left());
        EXPECT_EQ(cancel.right(), 240 - 9 - 1);
        EXPECT_EQ(cancel.bottom(), 320 - 9 - 1);
        EXPECT_EQ(ok.top(), cancel.top());

        // The picture shows that layout: the title bar's colour across the top, the table's
        // white face, the buttons' white faces on the dialog's grey.
        EXPECT_GT(ShareOf(image, title.adjusted(2, 2, -2, -2), QColor(0x2f, 0x5d, 0x8a)), 0.6);
        EXPECT_GT(ShareOf(image, QRect(table.left() + 4, table.bottom() - 12, table.width() - 8, 8), Qt::white), 0.9);
        EXPECT_GT(ShareOf(image, QRect(table.left(), ok.top(), ok.left() - table.left() - 4, ok.height()),
                          QColor(0xf5, 0xf6, 0xf8)), 0.9);
        EXPECT_GT(ShareOf(image, cancel.adjusted(2, 2, -2, -2), Qt::white), 0.5);
    }

    qolt::IDocument* m_doc = nullptr;
    QString m_artefacts;
};

} // namespace

TEST_F(DialogScreenshots, PointType)
{
    NewInPlaceFamDlg dialog(m_doc, qolt::ElementId::InvalidID,
                            {BuiltInCategoryUniIdentities::BICU_POINT_FAMILY, BuiltInCategoryUniIdentities::BICU_COLUMN_CAP,
                             BuiltInCategoryUniIdentities::BICU_STEP_INS},
                            nullptr);
    const QImage image = Shoot(dialog, QStringLiteral("NewInPlaceFamDlg-point.png"));
    CheckCommonLayout(dialog, image);
    const QRect name = RectIn(&dialog, "famNameLineEdit");
    const QRect level = RectIn(&dialog, "levelComboBox");
    const QRect levelLabel = RectIn(&dialog, "levelLabel");
    EXPECT_EQ(level.left(), name.left());
    EXPECT_EQ(level.width(), name.width());
    EXPECT_GT(level.top(), name.bottom());
    EXPECT_LT(levelLabel.top(), level.bottom());
    EXPECT_GT(levelLabel.bottom(), level.top());
    // Three 32-pixel rows with their icons.
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("categoriesTableWidget"));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QRect cell = table->visualItemRect(table->item(row, 0));
        EXPECT_EQ(table->rowHeight(row), 32);
        const QRect icon(table->viewport()->mapTo(&dialog, cell.topLeft()) + QPoint(4, 4), QSize(24, 24));
        // The icons' blue body is there, not just the cell's background.
        EXPECT_GT(ShareOf(image, icon, QColor(86, 140, 196)) + ShareOf(image, icon, QColor(60, 104, 152)) +
                      ShareOf(image, icon, QColor(232, 120, 40)),
                  0.1);
    }
}

TEST_F(DialogScreenshots, LineType)
{
    NewInPlaceFamDlg dialog(m_doc, qolt::ElementId::InvalidID,
                            {BuiltInCategoryUniIdentities::BICU_LINE_FAMILY, BuiltInCategoryUniIdentities::BICU_PRESSURE_TOP,
                             BuiltInCategoryUniIdentities::BICU_APROLL},
                            true, nullptr);
    const QImage image = Shoot(dialog, QStringLiteral("NewInPlaceFamDlg-line.png"));
    CheckCommonLayout(dialog, image);
    EXPECT_FALSE(dialog.findChild<QComboBox*>(QStringLiteral("levelComboBox"))->isVisible());
    EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("levelLabel"))->isVisible());
    // Without the level row the table starts right below the name.
    const QRect name = RectIn(&dialog, "famNameLineEdit");
    const QRect table = RectIn(&dialog, "categoriesTableWidget");
    EXPECT_EQ(table.top(), name.bottom() + 1 + 6);
}
