// The new in-place family dialog driven through its widgets: what each variant shows, how a
// name is checked, which category a row chooses, which storey level an entry carries, and the
// ways it closes.
#include "NewInPlaceFamDlg.h"
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "cv/LevelUtils.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/ICategoryLibrary.h"
#include "qolt/IDocument.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/TranslatorManager.h"
#include "tq/TqTitleBar.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using qolt::BuiltInCategoryUniIdentities;

namespace {

// The order matters: it gives the order of the table's rows, and the first entry is the category
// chosen before anyone clicks.
const std::vector<qolt::UniIdentity> kPointCategories = {BuiltInCategoryUniIdentities::BICU_POINT_FAMILY,
                                                         BuiltInCategoryUniIdentities::BICU_COLUMN_CAP,
                                                         BuiltInCategoryUniIdentities::BICU_STEP_INS};
const std::vector<qolt::UniIdentity> kLineCategories = {BuiltInCategoryUniIdentities::BICU_LINE_FAMILY,
                                                        BuiltInCategoryUniIdentities::BICU_PRESSURE_TOP,
                                                        BuiltInCategoryUniIdentities::BICU_APROLL};

// Both overloads turn text into UTF-8, so it can be compared with the narrow literals in the tests
// and is readable in a failure message.
std::string S(const QString& text)
{
    return text.toStdString();
}
std::string S(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

// Searches the whole widget tree below the dialog, so nesting in layouts or in the title bar does
// not matter. A missing widget is recorded under its name and null is returned; EXPECT does not
// end the test.
template <typename T>
T* Child(QWidget* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QStringList ComboTexts(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Clicks the middle of a row's cell. The rectangle comes from the model index and not from an
// item, so it also works for a row without an item. The click goes to the viewport because
// visualRect() is in viewport coordinates.
void ClickRow(QTableWidget* table, int row)
{
    const QRect rect = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Runs exec() while `drive` works the shown dialog from the event loop.
int ExecWith(NewInPlaceFamDlg& dialog, std::function<void()> drive)
{
    // The timer is set before exec() blocks and fires once its event loop runs. The wait covers
    // the time until the dialog is visible, as clicks need a laid-out window. With the dialog as
    // context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, drive] {
        corvid::test::WaitFor([&dialog] { return dialog.isVisible(); });
        drive();
    });
    // Returns once something closes the dialog, so drive has to end with a click that does so.
    return dialog.exec();
}

// Opens the sample project with its 1F plan view for each test. The names and numbers expected
// below, such as the five level entries or the existing family 柱帽1, depend on that file's content.
class NewInPlaceFamDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::wstring error;
        m_doc = qolt::IApplication::Get()->OpenDocument(
            (corvid::test::SourceDir() + QStringLiteral("/samples/sample-project.cvproj")).toStdWString(), &error);
        ASSERT_NE(m_doc, nullptr) << S(error);
        qolt::IUiDocumentViewManager::Get()->OpenUiDocument(m_doc, {ViewId(L"1F平面")});
    }
    void TearDown() override
    {
        // The language is held by a shared manager and not by the document, so it would outlast
        // the test. Resetting it here also covers a test that ends early on a failed ASSERT, and
        // the other tests expect Chinese texts.
        qolt::TranslatorManager::Get()->SetLanguage(L"");
        qolt::IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        qolt::IApplication::Get()->CloseAllDocuments();
    }

    // Returns the first view with this name. An unknown name fails the test and yields InvalidID,
    // so a renamed view in the sample shows up by name.
    qolt::ElementId ViewId(const std::wstring& name) const
    {
        for (qolt::IModelView* view : qolt::IModelView::GetAllModelViews(m_doc))
            if (view->GetName() == name)
                return view->GetElementId();
        ADD_FAILURE() << "no view " << S(name);
        return qolt::ElementId::InvalidID;
    }
    // A name alone is not enough, since other elements may share it. The element must be a generic
    // one that carries a level, and this is tested before its name is read.
    qolt::ElementId LevelId(const std::wstring& name) const
    {
        for (qolt::IElement* e : m_doc->GetAllElements())
            if (dynamic_cast<qolt::IGenericElement*>(e) && dynamic_cast<qolt::IGenericElement*>(e)->GetLevel() &&
                e->GetBasicInformation()->GetName() == name)
                return e->GetElementId();
        ADD_FAILURE() << "no level " << S(name);
        return qolt::ElementId::InvalidID;
    }
    // Needs the UI document that SetUp opened, because the view is opened in whichever one is
    // current.
    void ShowView(const std::wstring& name)
    {
        auto* manager = qolt::IUiDocumentViewManager::Get();
        manager->OpenUiView(manager->GetCurrentUiDocument(), ViewId(name));
    }

    qolt::IDocument* m_doc = nullptr;
};

} // namespace

TEST_F(NewInPlaceFamDlgTest, PointTypeOffersNameCategoriesAndStoreys)
{
    // A family that already holds the first proposal pushes it on to the next number.
    const std::wstring folder = corvid::test::TempDir(QStringLiteral("families")).toStdWString();
    // The written family takes the name 新构件1, so the dialog created below has to propose 新构件2. It
    // must be loaded before the dialog is constructed, as the proposal is already in the field
    // then.
    corvid::test::FamilyOptions options;
    options.category = BuiltInCategoryUniIdentities::BICU_POINT_FAMILY;
    const std::wstring path =
        corvid::test::WriteFamily(folder, L"新构件1", corvid::test::MakeFamilyData(options));
    std::wstring error;
    ASSERT_NE(qolt::FamilyUtils::LoadFamily(m_doc, qolt::LoadFamilyInfos(path, -1, -1, nullptr), error, nullptr, nullptr), nullptr)
        << S(error);

    NewInPlaceFamDlg dialog(m_doc, LevelId(L"2F"), kPointCategories, nullptr);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("NewInPlaceFamDlg"));
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
    EXPECT_TRUE(dialog.property("use_yarv_title").toBool());
    EXPECT_FALSE(dialog.styleSheet().isEmpty());
    auto* title = Child<TqTitleBar>(&dialog, "yarv_title");
    EXPECT_EQ(S(title->text()), "创建构件");
    EXPECT_EQ(S(Child<QLabel>(&dialog, "famNameLabel")->text()), "构件名称");
    EXPECT_EQ(S(Child<QLabel>(&dialog, "levelLabel")->text()), "工作楼层");
    EXPECT_EQ(S(Child<QPushButton>(&dialog, "okPushButton")->text()), "确定");
    EXPECT_EQ(S(Child<QPushButton>(&dialog, "cancelPushButton")->text()), "取消");
    EXPECT_EQ(S(Child<QLineEdit>(&dialog, "famNameLineEdit")->text()), "新构件2");

    auto* table = Child<QTableWidget>(&dialog, "categoriesTableWidget");
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 1);
    const char* names[] = {"点式族", "柱帽", "台阶"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_NE(table->item(row, 0), nullptr);
        EXPECT_EQ(S(table->item(row, 0)->text()), names[row]);
        EXPECT_FALSE(table->item(row, 0)->icon().pixmap(32, 32).isNull());
        EXPECT_EQ(table->rowHeight(row), 32);
        // The accessible descriptions carry the zero-based index, so row 2 reads 类别行2 and the one
        // column reads 类别列0.
        EXPECT_EQ(S(table->model()->headerData(row, Qt::Vertical, Qt::AccessibleDescriptionRole).toString()),
                  "类别行" + std::to_string(row));
    }
    EXPECT_EQ(S(table->model()->headerData(0, Qt::Horizontal, Qt::AccessibleDescriptionRole).toString()), "类别列0");
    EXPECT_EQ(table->iconSize(), QSize(32, 32));
    // The first row is current without a click, and the exchange data already holds its category.
    // Accepting at once therefore gives a valid category.
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_POINT_FAMILY);

    // The document's level first, then its storeys; the proposed storey is current.
    auto* levels = Child<QComboBox>(&dialog, "levelComboBox");
    EXPECT_EQ(ComboTexts(levels), (QStringList{"室外地坪", "1F", "2F", "3F", "屋面"}));
    EXPECT_EQ(S(levels->currentText()), "2F");
}

TEST_F(NewInPlaceFamDlgTest, DefaultStoreyFollowsViewAndProposal)
{
    struct Row {
        const char* name;
        const wchar_t* view;
        const wchar_t* proposedLevel; // null: a level id no storey has
        const char* current;
    };
    // 室外地坪 is both the lowest level and the first entry of the list, so the second and third rows
    // expect the same text although their views differ.
    const Row rows[] = {
        {"proposal matches a storey", L"1F平面", L"3F", "3F"},
        {"plan view, no match: the lowest level", L"1F平面", nullptr, "室外地坪"},
        {"3D view, no match: the first entry", L"三维视图", nullptr, "室外地坪"},
        {"elevation view, proposal matches", L"南立面", L"屋面", "屋面"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The view is opened before the dialog is constructed, because the constructor settles the
        // default storey; the dialog is not even shown here.
        ShowView(row.view);
        // A null level becomes an id that looks valid but belongs to no storey, which is a
        // different case from passing InvalidID.
        const qolt::ElementId proposed = row.proposedLevel ? LevelId(row.proposedLevel) : qolt::ElementId(999999);
        NewInPlaceFamDlg dialog(m_doc, proposed, kPointCategories, nullptr);
        EXPECT_EQ(S(Child<QComboBox>(&dialog, "levelComboBox")->currentText()), row.current);
    }
}

TEST_F(NewInPlaceFamDlgTest, LineTypeHasNoStoreyChoice)
{
    // The extra true argument selects the line variant. A level is still passed in, although the
    // user gets no storey to choose.
    NewInPlaceFamDlg dialog(m_doc, LevelId(L"1F"), kLineCategories, true, nullptr);
    // Children of a hidden dialog report isVisible() as false in any case, so without show() the
    // two visibility checks below would pass for the wrong reason.
    dialog.show();
    EXPECT_EQ(S(Child<TqTitleBar>(&dialog, "yarv_title")->text()), "创建线式构件");
    EXPECT_EQ(S(Child<QLineEdit>(&dialog, "famNameLineEdit")->text()), "线式构件1");
    EXPECT_FALSE(Child<QLabel>(&dialog, "levelLabel")->isVisible());
    EXPECT_FALSE(Child<QComboBox>(&dialog, "levelComboBox")->isVisible());
    auto* table = Child<QTableWidget>(&dialog, "categoriesTableWidget");
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(S(table->item(0, 0)->text()), "自定义截面线式构件");
    EXPECT_EQ(S(table->item(1, 0)->text()), "压顶");
    EXPECT_EQ(S(table->item(2, 0)->text()), "散水");
    EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_LINE_FAMILY);

    // Row 2 shows 散水, the third entry of kLineCategories, so the click moves the category from the
    // line family to the apron. The click itself updates the exchange data, while the name arrives
    // there with OK.
    ClickRow(table, 2);
    EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_APROLL);
    Child<QLineEdit>(&dialog, "famNameLineEdit")->setText(QStringLiteral("散水A"));
    QTest::mouseClick(Child<QPushButton>(&dialog, "okPushButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(S(dialog.m_exchangeData.m_familyName), "散水A");
}

TEST_F(NewInPlaceFamDlgTest, NameIsTrimmedAndCheckedBeforeTheDialogCloses)
{
    struct Row {
        const char* name;
        QString typed;
        const char* stored; // null: refused
    };
    // Three names pass and three are refused. Two blanks in front and a tab behind 柱帽X are cut
    // off, and so is the wide blank U+3000 around 柱帽Y, but the blank inside 柱帽 Z stays. Three
    // blanks trim down to nothing and count as no name. 柱帽1 is well formed and is refused because
    // the sample project already has it.
    const Row rows[] = {
        {"blanks at both ends", QStringLiteral("  柱帽X\t"), "柱帽X"},
        {"ideographic blanks", QStringLiteral("\u3000柱帽Y\u3000"), "柱帽Y"},
        {"blank inside kept", QStringLiteral("柱帽 Z"), "柱帽 Z"},
        {"separator in name", QStringLiteral("柱帽/1"), nullptr},
        {"only blanks", QStringLiteral("   "), nullptr},
        {"a family of the project", QStringLiteral("柱帽1"), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // In place before OK is clicked, so a refusal's message is recorded here. One capture per
        // row keeps the count at zero or one.
        corvid::test::MessageBoxCapture boxes;
        NewInPlaceFamDlg dialog(m_doc, LevelId(L"1F"), kPointCategories, nullptr);
        dialog.show();
        Child<QLineEdit>(&dialog, "famNameLineEdit")->setText(row.typed);
        QTest::mouseClick(Child<QPushButton>(&dialog, "okPushButton"), Qt::LeftButton);
        if (row.stored) {
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(S(dialog.m_exchangeData.m_familyName), row.stored);
        } else {
            // A refusal shows one message and leaves the dialog open for another try. Name and
            // level stay at their initial values, so a caller cannot pick up a half-filled result.
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(S(boxes.Boxes()[0].title), "创建构件");
            EXPECT_FALSE(boxes.Boxes()[0].text.empty());
            EXPECT_EQ(boxes.Boxes()[0].buttons, 1);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(dialog.m_exchangeData.m_familyName.empty());
            EXPECT_EQ(dialog.m_exchangeData.m_levelId, qolt::ElementId::InvalidID);
        }
    }
}

TEST_F(NewInPlaceFamDlgTest, RowChoosesTheCategoryItShowsWhenOneIsSkipped)
{
    // Has to exist before the dialog does, since the warning about the skipped category is raised
    // while the table is being filled.
    corvid::test::DebugWarningCapture warnings;
    // Column supports have no icon here, so they get no row and the others move up.
    const std::vector<qolt::UniIdentity> categories = {BuiltInCategoryUniIdentities::BICU_COLUMN_SUPPORT,
                                                       BuiltInCategoryUniIdentities::BICU_COLUMN_CAP,
                                                       BuiltInCategoryUniIdentities::BICU_STEP_INS};
    NewInPlaceFamDlg dialog(m_doc, LevelId(L"1F"), categories, nullptr);
    dialog.show();
    EXPECT_TRUE(warnings.Contains(L"iconIndex不对"));
    auto* table = Child<QTableWidget>(&dialog, "categoriesTableWidget");
    // The table keeps one row per requested category, three here, even though one is skipped. The
    // column cap moves to row 0 and the step to row 1, which leaves row 2 without an item.
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(S(table->item(0, 0)->text()), "柱帽");
    EXPECT_EQ(S(table->item(1, 0)->text()), "台阶");
    EXPECT_EQ(table->item(2, 0), nullptr);
    // The current cell shows the column cap, and so is the chosen category.
    EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);

    // Row and list position differ by one here. Row 1 shows the step, which is categories[2];
    // using the row as an index into the list would give categories[1], the column cap.
    ClickRow(table, 1);
    EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_STEP_INS);
    ClickRow(table, 2); // an empty row chooses nothing
    EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_STEP_INS);
    ClickRow(table, 0);
    EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
    // Called directly because no mouse click can produce row -1. It must warn and leave the last
    // valid choice alone.
    dialog.OnCategoryCellClicked(-1, 0);
    EXPECT_TRUE(warnings.Contains(L"row不对"));
    EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
}

TEST_F(NewInPlaceFamDlgTest, EveryLevelEntryCarriesALevelTheFinishCanFind)
{
    // The dialog proposes 2F, which is none of these three, so a correct result can only come from
    // the entry picked in the combo box. 室外地坪 is the document's own level and not a storey, and it
    // must carry a usable id as well.
    for (const wchar_t* level : {L"室外地坪", L"1F", L"屋面"}) {
        SCOPED_TRACE(S(std::wstring(level)));
        NewInPlaceFamDlg dialog(m_doc, LevelId(L"2F"), kPointCategories, nullptr);
        const int result = ExecWith(dialog, [&dialog, level] {
            auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("levelComboBox"));
            combo->setCurrentIndex(combo->findText(QString::fromWCharArray(level)));
            ClickRow(dialog.findChild<QTableWidget*>(QStringLiteral("categoriesTableWidget")), 1);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okPushButton")), Qt::LeftButton);
        });
        // exec() returns 1, the value of QDialog::Accepted. The name was not touched, so the
        // proposed 新构件1 is what gets stored.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(S(dialog.m_exchangeData.m_familyName), "新构件1");
        EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
        EXPECT_EQ(S(dialog.m_exchangeData.m_levelName), S(std::wstring(level)));
        EXPECT_EQ(dialog.m_exchangeData.m_levelId, LevelId(level));
        // It is not enough that the id matches: looking it up through LevelUtils must succeed too,
        // as a level that cannot be found again would be useless to the caller.
        EXPECT_NE(cv::LevelUtils::GetLevelById(m_doc, dialog.m_exchangeData.m_levelId), nullptr);
    }
}

TEST_F(NewInPlaceFamDlgTest, CancelAndTitleBarCloseReturnZero)
{
    struct Row {
        const char* name;
        const char* button;
    };
    for (const Row& row : {Row{"cancel button", "cancelPushButton"}, Row{"title bar close", "titleCloseButton"}}) {
        SCOPED_TRACE(row.name);
        NewInPlaceFamDlg dialog(m_doc, LevelId(L"1F"), kPointCategories, nullptr);
        const int result = ExecWith(dialog, [&dialog, &row] {
            ClickRow(dialog.findChild<QTableWidget*>(QStringLiteral("categoriesTableWidget")), 2);
            // Looked up by the common base class, so the same line finds the cancel button and the
            // title bar's close button whatever their concrete types are.
            auto* button = dialog.findChild<QAbstractButton*>(QString::fromLatin1(row.button));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        EXPECT_EQ(result, 0);
        // Name and level are written on OK, so both ways of cancelling leave them at their initial
        // values. Callers have to go by the return value 0, because the category below does
        // change.
        EXPECT_TRUE(dialog.m_exchangeData.m_familyName.empty());
        EXPECT_TRUE(dialog.m_exchangeData.m_levelName.empty());
        EXPECT_EQ(dialog.m_exchangeData.m_levelId, qolt::ElementId::InvalidID);
        // The last click still counts for the category.
        EXPECT_EQ(dialog.m_exchangeData.m_categoryUid, BuiltInCategoryUniIdentities::BICU_STEP_INS);
    }
}

TEST_F(NewInPlaceFamDlgTest, DraggingTheTitleBarMovesTheDialog)
{
    NewInPlaceFamDlg dialog(m_doc, LevelId(L"1F"), kPointCategories, nullptr);
    dialog.move(100, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Read after the window is exposed, because a window manager may place it somewhere other than
    // the requested (100, 100).
    const QPoint start = dialog.pos();
    auto* title = Child<TqTitleBar>(&dialog, "yarv_title");
    const QPoint local(40, 10);
    // The global position is worked out when the event is sent, so it includes any move the dialog
    // has already made. A move event names no button of its own; the buttons argument tells
    // whether the left one is still held.
    auto send = [title](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, title->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(title, &event);
    };
    // With the dialog at S, the press lies at global S + (40, 10). The first move, at S + (70,
    // 30), shifts the dialog by (30, 20). The bar has moved along, so the second move's local (45,
    // 7) is global S + (75, 27), which is (35, 17) from the press. That is the final position
    // expected below.
    send(QEvent::MouseButtonPress, local, Qt::LeftButton);
    send(QEvent::MouseMove, local + QPoint(30, 20), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 20));
    // Offsets are between global positions: the bar moved with the dialog.
    send(QEvent::MouseMove, local + QPoint(5, -3), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, local, Qt::NoButton);
    send(QEvent::MouseMove, local + QPoint(50, 50), Qt::NoButton); // released: no more moves
    EXPECT_EQ(dialog.pos(), start + QPoint(35, 17));
}

TEST_F(NewInPlaceFamDlgTest, EnglishTexts)
{
    // Set before the dialogs are constructed, since their texts are read right after construction
    // and the proposed name depends on the language too.
    qolt::TranslatorManager::Get()->SetLanguage(L"en");
    NewInPlaceFamDlg point(m_doc, LevelId(L"1F"), kPointCategories, nullptr);
    EXPECT_EQ(S(Child<TqTitleBar>(&point, "yarv_title")->text()), "Create Component");
    EXPECT_EQ(S(Child<QLabel>(&point, "famNameLabel")->text()), "Name");
    EXPECT_EQ(S(Child<QLabel>(&point, "levelLabel")->text()), "Storey");
    EXPECT_EQ(S(Child<QPushButton>(&point, "okPushButton")->text()), "OK");
    EXPECT_EQ(S(Child<QPushButton>(&point, "cancelPushButton")->text()), "Cancel");
    EXPECT_EQ(S(Child<QLineEdit>(&point, "famNameLineEdit")->text()), "Component1");
    // In the dialog's fixed width the name field beside its label shows the proposed name whole
    // (its frame and margins take about 12 pixels), without scrolling.
    point.show();
    // Lets the pending layout run, as the field's width means nothing until the shown dialog has
    // been laid out.
    QApplication::processEvents();
    auto* nameField = Child<QLineEdit>(&point, "famNameLineEdit");
    EXPECT_GE(nameField->width() - 12, nameField->fontMetrics().horizontalAdvance(nameField->text()))
        << "the field is " << nameField->width() << " px wide";
    EXPECT_EQ(S(Child<QTableWidget>(&point, "categoriesTableWidget")->item(1, 0)->text()), "Column cap");

    NewInPlaceFamDlg line(m_doc, LevelId(L"1F"), kLineCategories, true, nullptr);
    EXPECT_EQ(S(Child<TqTitleBar>(&line, "yarv_title")->text()), "Create Line-Type Component");
    EXPECT_EQ(S(Child<QLineEdit>(&line, "famNameLineEdit")->text()), "LineComponent1");
    EXPECT_EQ(S(Child<QTableWidget>(&line, "categoriesTableWidget")->item(2, 0)->text()), "Apron");

    // Each cell shows the category's name exactly as the document's category library gives it.
    qolt::ICategoryLibrary* library = qolt::ICategoryLibrary::Get(m_doc);
    // The row can serve as the index into kLineCategories because each of the three categories
    // gets a row. With a skipped category, as in the test with the column support, the two would
    // drift apart.
    for (std::size_t row = 0; row < kLineCategories.size(); ++row)
        EXPECT_EQ(Child<QTableWidget>(&line, "categoriesTableWidget")->item(int(row), 0)->text().toStdWString(),
                  library->GetCategory(kLineCategories[row])->GetName());
}
