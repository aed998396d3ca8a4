// The new in-place family dialog: name, category and storey level.
#include "NewInPlaceFamDlg.h"

#include "CvUiInplaceEditFormTr.h"
#include "CvUiInplaceEditModule.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "cv/LevelUtils.h"
#include "cv/StructureFamilyUtils.h"
#include "qolt/AssertionService.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/ICategoryLibrary.h"
#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IUiView.h"
#include "qolt/StringUtil.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiDocumentViewUtils.h"
#include "tq/TqStyleSheetHelper.h"

#include <QHeaderView>
#include <QIcon>
#include <QVariant>

#include <sstream>
#include <utility>

// Runs the dialog that collects a name, a category and a level for a new in-place family, and
// turns the name and category into text and back. Either constructor sets up the form, then the
// shared title and name, then calls Init, which fills the table and levels and connects the
// buttons. Clicking a cell writes the category into m_exchangeData at once, while the name and
// level are written only when OK passes the name check. Cells and level entries carry an index or
// id as item data, so what is chosen does not depend on row position or displayed text.
QString CvUiInplaceEditFormTr(const char* sourceText, const char*)
{
    return QString::fromStdWString(CvUiInplaceEditTr(QString::fromUtf8(sourceText).toStdWString()));
}

namespace {

// The categories the dialog can show, each with its icon; a category's icon index is its
// position here.
const std::vector<std::pair<qolt::UniIdentity, QString>> s_categoryIcons = {
    {qolt::BuiltInCategoryUniIdentities::BICU_POINT_FAMILY, QStringLiteral(":/images/点式族.png")},
    {qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_CAP, QStringLiteral(":/images/structure/结构建模_柱帽_32.png")},
    {qolt::BuiltInCategoryUniIdentities::BICU_STEP_INS, QStringLiteral(":/images/structure/结构建模_台阶_32.png")},
    {qolt::BuiltInCategoryUniIdentities::BICU_LINE_FAMILY,
     QStringLiteral(":/images/structure/结构建模_自定义截面线式构件_32.png")},
    {qolt::BuiltInCategoryUniIdentities::BICU_PRESSURE_TOP, QStringLiteral(":/images/structure/结构建模_压顶_32.png")},
    {qolt::BuiltInCategoryUniIdentities::BICU_APROLL, QStringLiteral(":/images/structure/结构建模_散水_32.png")},
};

// Compares GUIDs only, so a category whose debug text differs still finds its icon. Gives -1 for a
// category without an icon, which FillCategoryCells leaves out of the table.
int FindIconIndex(const qolt::UniIdentity& categoryUid)
{
    for (std::size_t i = 0; i < s_categoryIcons.size(); ++i)
        if (s_categoryIcons[i].first.GetGuid() == categoryUid.GetGuid())
            return static_cast<int>(i);
    return -1;
}

// Plan views have these; a view with all four gets the lowest level as its default.
const wchar_t* const s_viewRangeProperties[] = {L"ViewRangeTop", L"CutPlaneOffset", L"ViewRangeBottom", L"ViewDepth"};

// The cell item's data: the index of its category in m_availableCategoryUids.
constexpr int kCategoryIndexRole = Qt::UserRole;

QString Tr(const wchar_t* text)
{
    return QString::fromStdWString(CvUiInplaceEditTr(text));
}

// A braced GUID ("{" + 36 + "}") is 38 characters.
constexpr std::size_t kBracedGuidLength = 38;

bool ParseBracedGuid(const std::wstring& text, std::size_t at, qolt::Guid& guid)
{
    // The length test comes first because it makes both index reads and the substr valid. With at
    // = 0 the text needs at least 38 characters and the closing brace sits at index 37; anything
    // after it is ignored here and left to the caller.
    if (text.size() < at + kBracedGuidLength || text[at] != L'{' || text[at + kBracedGuidLength - 1] != L'}')
        return false;
    return qolt::GuidUtils::FromString(text.substr(at, kBracedGuidLength), guid);
}

} // namespace

// ---------------------------------------------------------------------------------------------

NewInPlaceFamDlgExchangeData::NewInPlaceFamDlgExchangeData() : m_levelId(qolt::ElementId::InvalidID)
{
}

NewInPlaceFamDlgExchangeData::~NewInPlaceFamDlgExchangeData() = default;

// Appends to the text instead of replacing it, so whatever the caller already has there stays in
// front. Commas in the name are not escaped; LoadFromString copes with them by searching from the
// end.
void NewInPlaceFamDlgExchangeData::SaveToString(std::wstring* text) const
{
    if (!text)
        return;
    text->append(m_familyName);
    text->append(L",");
    text->append(m_categoryUid.GetGuidAndDebugString());
}

// Tries the written form first and falls back to the blank-separated one only when no comma is
// directly followed by a braced GUID. Searching backwards also passes over commas in the
// category's name: in "A,B,{GUID}X,Y" the comma before Y fails the test, the one before the brace
// matches, and the name becomes "A,B". The step at comma 0 ends the loop explicitly, since comma -
// 1 would wrap around and start the search at the end again.
void NewInPlaceFamDlgExchangeData::LoadFromString(const std::wstring& text)
{
    // The written form: the name runs up to the last comma that a braced GUID follows, so blanks
    // and commas inside the name survive; the category's name follows the GUID.
    for (std::size_t comma = text.rfind(L','); comma != std::wstring::npos;
         comma = comma == 0 ? std::wstring::npos : text.rfind(L',', comma - 1)) {
        qolt::Guid guid;
        if (ParseBracedGuid(text, comma + 1, guid)) {
            m_familyName = text.substr(0, comma);
            // The GUID takes 38 characters after the comma. In "Beam,{GUID}Cat" the comma is at 4,
            // the GUID fills 5 to 42 and the category's name starts at 43. A text that ends with
            // the GUID gives an empty category name, because substr accepts a start equal to the
            // length.
            m_categoryUid = qolt::UniIdentity(guid, text.substr(comma + 1 + kBracedGuidLength));
            return;
        }
    }

    // The older form: three words, the comma the second of them.
    std::wistringstream stream(text);
    std::wstring familyName;
    // An empty or blank text yields no word, and the name already held then stays.
    if (stream >> familyName)
        m_familyName = familyName;
    std::wstring dummy;
    stream >> dummy;
    QOLT_ASSERT(dummy == L",");
    std::wstring categoryText;
    stream >> categoryText;
    // Without a third word the category keeps its earlier value, although the name may already
    // have been replaced. A third word that is present ends at the next white space, so a category
    // name with blanks is cut there.
    if (categoryText.empty())
        return;
    qolt::Guid guid;
    QOLT_CHECK(ParseBracedGuid(categoryText, 0, guid), L"GuidUtils::FromString失败", return);
    m_categoryUid = qolt::UniIdentity(guid, categoryText.substr(kBracedGuidLength));
}

// ---------------------------------------------------------------------------------------------

NewInPlaceFamDlg::NewInPlaceFamDlg(qolt::IDocument* document, const qolt::ElementId& workLevelId,
                                   const std::vector<qolt::UniIdentity>& availableCategoryUids, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), m_columnCount(1), m_pDoc(document),
      m_availableCategoryUids(availableCategoryUids)
{
    // Must come first: it creates the widgets and sets the m_ui pointers that every later step
    // reads.
    m_ui.setupUi(this);
    // Stopping here leaves the table empty and the OK and Cancel buttons unconnected, since Init
    // is what fills and connects them.
    if (!SetUpCommon(false))
        return;
    QOLT_CHECK(document, L"pDoc为空", return);
    if (!FillElevationLevels(document))
        return;
    Init(document, availableCategoryUids, workLevelId);
}

// The unnamed bool only selects this overload; the line-type title and base name come from the
// true passed to SetUpCommon.
NewInPlaceFamDlg::NewInPlaceFamDlg(qolt::IDocument* document, const qolt::ElementId& workLevelId,
                                   const std::vector<qolt::UniIdentity>& availableCategoryUids, bool,
                                   QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), m_columnCount(1), m_pDoc(document),
      m_availableCategoryUids(availableCategoryUids)
{
    m_ui.setupUi(this);
    if (!SetUpCommon(true))
        return;
    if (!m_ui.levelLabel || !m_ui.levelComboBox) {
        QOLT_DEBUG_WARN(L"m_ui.levelLabel或m_ui.levelComboBox为空");
        return;
    }
    // The level box is hidden, not removed. Init still fills it through FillStoreyLevels, and
    // OnOkButtonPressed still reads its current entry, so it has to stay in the form.
    m_ui.levelLabel->hide();
    m_ui.levelComboBox->hide();
    Init(document, availableCategoryUids, workLevelId);
}

NewInPlaceFamDlg::~NewInPlaceFamDlg() = default;

// Relies on m_pDoc, which the constructors' initialiser lists set, to make the proposed family
// name unique. It also connects the title bar's close request, so the dialog can be closed from
// there even if Init later stops before connecting its buttons.
bool NewInPlaceFamDlg::SetUpCommon(bool isLineType)
{
    TqStyleSheetHelper* pStyleSheetHelper = TqStyleSheetHelper::Instance();
    QOLT_CHECK(pStyleSheetHelper, L"TqStyleSheetHelper::Instance()为空", return false);
    setStyleSheet(pStyleSheetHelper->GetCurrentStyleData());

    TqTitleBar* pTitleBar = m_ui.yarv_title;
    QOLT_CHECK(pTitleBar, L"m_ui.yarv_title为空", return false);
    pTitleBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pTitleBar->setIconVisible(false);
    pTitleBar->setMaxButtonVisible(false);
    pTitleBar->setMinButtonVisible(false);
    pTitleBar->setText(Tr(isLineType ? L"创建线式构件" : L"创建构件"));
    setProperty("use_yarv_title", true);

    connect(pTitleBar, &TqTitleBar::closeRequested, this, &QDialog::reject);
    // A frameless window has no system caption to drag, so the dialog moves itself by the offset
    // the title bar reports.
    connect(pTitleBar, &TqTitleBar::moveRequested, this,
            [this](const QPoint&, const QPoint& offset) { move(pos() + offset); });

    QOLT_CHECK(m_ui.famNameLineEdit, L"m_ui.famNameLineEdit为空", return false);
    m_ui.famNameLineEdit->setVisible(true);
    const std::wstring baseName = CvUiInplaceEditTr(isLineType ? L"线式构件" : L"新构件");
    m_ui.famNameLineEdit->setText(
        QString::fromStdWString(UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(m_pDoc, baseName)));
    return true;
}

// Adds one entry for each elevation element that resolves to a level, then may preselect the
// lowest level. Init runs afterwards and appends the storey levels to the same box, where a match
// with the work level replaces this preselection.
bool NewInPlaceFamDlg::FillElevationLevels(qolt::IDocument* document)
{
    QComboBox* pLevelComboBox = m_ui.levelComboBox;
    for (qolt::IElement* pElement : document->GetElementsByCategory(qolt::BuiltInCategoryUniIdentities::BICU_ELEVATION)) {
        QOLT_CHECK(pElement, L"pElement为空", continue);
        // Elements of the category that are not levels themselves are passed over without a
        // warning.
        if (!cv::LevelUtils::GetLevelById(document, pElement->GetElementId()))
            continue;
        const qolt::IElementBasicInformation* pBasicInfo = pElement->GetBasicInformation();
        if (!pBasicInfo || !pLevelComboBox) {
            QOLT_DEBUG_WARN(L"pElementBasicInfo或m_ui.levelComboBox为空");
            continue;
        }
        // The level's own id, so that the instance can be put on it when this entry is chosen.
        pLevelComboBox->addItem(QString::fromStdWString(pBasicInfo->GetName()),
                                QVariant(qlonglong(pElement->GetElementId().AsInt64())));
    }

    // Without a current view the box keeps its own current entry, and that is not a failure, so
    // the constructor goes on to Init.
    qolt::IUiView* pUiView = qolt::UiDocumentViewUtils::GetCurrentUiView();
    if (!pUiView)
        return true;
    if (const qolt::IModelView* pModelView = pUiView->GetModelView()) {
        for (const wchar_t* property : s_viewRangeProperties) {
            double value = 0.0;
            // One missing view range property is enough to skip the default. A current view that
            // has no model view never reaches this test and still gets the lowest level.
            if (!pModelView->GetNumericProperty(property, value))
                return true;
        }
    }
    const std::vector<qolt::ILevel*> levels = cv::LevelUtils::GetLevelsFromLowToHigh(document);
    if (levels.empty() || !levels.front())
        return true;
    const qolt::IElement* pOwnerElement = levels.front()->GetOwnerElement();
    QOLT_CHECK(pOwnerElement, L"pOwnerElement为空", return false);
    const qolt::IElementBasicInformation* pBasicInfo = pOwnerElement->GetBasicInformation();
    QOLT_CHECK(pBasicInfo, L"pElementBasicInfo为空", return false);
    QOLT_CHECK(pLevelComboBox, L"m_ui.levelComboBox为空", return false);
    // Selects by displayed name, not by id, so the entry must have been added above under the same
    // name.
    pLevelComboBox->setCurrentText(QString::fromStdWString(pBasicInfo->GetName()));
    return true;
}

// Meant to run once per dialog: a second call would append the storey levels again and connect the
// buttons twice, so one click would run its slot twice. The document is checked here as well
// because the line-type constructor does not check it.
void NewInPlaceFamDlg::Init(qolt::IDocument* document, const std::vector<qolt::UniIdentity>& availableCategoryUids,
                            qolt::ElementId workLevelId)
{
    QOLT_CHECK(document, L"pDoc为空", return);
    QTableWidget* pTable = m_ui.categoriesTableWidget;
    QOLT_CHECK(pTable, L"m_ui.categoriesTableWidget为空", return);
    if (!SetUpCategoryTable(pTable, static_cast<int>(availableCategoryUids.size())))
        return;
    FillCategoryCells(pTable, document, availableCategoryUids);
    pTable->setCurrentCell(0, 0);
    pTable->setFocus();

    if (availableCategoryUids.empty()) {
        QOLT_DEBUG_WARN(L"availableCategoryUids非空");
        return;
    }
    // The category the current cell shows; the first of the list when no cell shows one.
    m_exchangeData.m_categoryUid = availableCategoryUids.front();
    // Selecting the first cell in code emits no cellClicked, so the category has to be set here to
    // match it. If category 0 got no cell, row 0 carries index 1 and category 1 is taken.
    if (const QTableWidgetItem* pFirstItem = pTable->item(0, 0))
        m_exchangeData.m_categoryUid = availableCategoryUids[pFirstItem->data(kCategoryIndexRole).toULongLong()];

    QOLT_CHECK(m_ui.okPushButton, L"m_ui.okPushButton为空", return);
    m_ui.okPushButton->setEnabled(true);
    connect(m_ui.okPushButton, SIGNAL(clicked()), this, SLOT(OnOkButtonPressed()));
    connect(m_ui.cancelPushButton, SIGNAL(clicked()), this, SLOT(OnCancelButtonPressed()));
    connect(pTable, SIGNAL(cellClicked(int, int)), this, SLOT(OnCategoryCellClicked(int, int)));

    FillStoreyLevels(document, workLevelId);
}

// Allows one selected cell and no editing. There is one row per available category, so when
// FillCategoryCells leaves some out, the last rows stay empty.
bool NewInPlaceFamDlg::SetUpCategoryTable(QTableWidget* pTable, int rowCount)
{
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pTable->setIconSize(QSize(32, 32));
    pTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView* pHorizontalHeader = pTable->horizontalHeader();
    QHeaderView* pVerticalHeader = pTable->verticalHeader();
    if (!pHorizontalHeader || !pVerticalHeader) {
        QOLT_DEBUG_WARN(L"pHorizontalHeader或pVerticalHeader为空");
        return false;
    }
    pHorizontalHeader->hide();
    pVerticalHeader->hide();

    m_columnCount = 1;
    pTable->setColumnCount(m_columnCount);
    pHorizontalHeader->setStretchLastSection(true);
    pHorizontalHeader->setSectionResizeMode(QHeaderView::Stretch);
    for (int column = 0; column < m_columnCount; ++column) {
        const QString text = Tr(L"类别列") + QString::number(column);
        // The header item has to exist before setHeaderData, because the table widget stores the
        // description on that item. The headers are hidden, so these texts serve accessibility
        // tools and not the visible table.
        pTable->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
        pTable->model()->setHeaderData(column, Qt::Horizontal, text, Qt::AccessibleDescriptionRole);
    }

    // Rows must exist before their heights and header items can be set. The height of 32 matches
    // the icon size.
    pTable->setRowCount(rowCount);
    for (int row = 0; row < rowCount; ++row) {
        pTable->setRowHeight(row, 32);
        const QString text = Tr(L"类别行") + QString::number(row);
        pTable->setVerticalHeaderItem(row, new QTableWidgetItem(text));
        pTable->model()->setHeaderData(row, Qt::Vertical, text, Qt::AccessibleDescriptionRole);
    }
    return true;
}

void NewInPlaceFamDlg::FillCategoryCells(QTableWidget* pTable, qolt::IDocument* document,
                                         const std::vector<qolt::UniIdentity>& availableCategoryUids)
{
    // A category without a cell moves the ones after it up a row; each cell keeps the index of
    // the category it shows, so that a click chooses what the row shows.
    qolt::ICategoryLibrary* pCategoryLibrary = qolt::ICategoryLibrary::Get(document);
    // Advances only when a cell is placed. With four categories of which the second has no icon,
    // rows 0 to 2 carry the indices 0, 2 and 3, and row 3 stays empty.
    int fillRow = 0;
    for (std::size_t index = 0; index < availableCategoryUids.size(); ++index) {
        const qolt::ICategory* pCategory =
            pCategoryLibrary ? pCategoryLibrary->GetCategory(availableCategoryUids[index]) : nullptr;
        QOLT_CHECK(pCategory, L"pCategory为空", continue);
        const int iconIndex = FindIconIndex(availableCategoryUids[index]);
        if (iconIndex < 0 || iconIndex >= static_cast<int>(s_categoryIcons.size())) {
            QOLT_DEBUG_WARN(L"iconIndex不对");
            continue;
        }
        // The library names the category in the interface language already.
        auto* pItem = new QTableWidgetItem(QIcon(s_categoryIcons[iconIndex].second),
                                           QString::fromStdWString(pCategory->GetName()));
        pItem->setData(kCategoryIndexRole, QVariant(qulonglong(index)));
        // The table takes ownership of the item here, so it is not deleted elsewhere.
        pTable->setItem(fillRow, 0, pItem);
        ++fillRow;
    }
}

// Appends the storey levels after any entries FillElevationLevels added. The first element that
// lacks a level, an owner or basic information ends the whole fill, while entries added before it
// remain. A null element is caught too, since dynamic_cast of null gives null.
void NewInPlaceFamDlg::FillStoreyLevels(qolt::IDocument* document, qolt::ElementId workLevelId)
{
    for (qolt::IElement* pElement :
         document->GetElementsByCategory(qolt::BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION)) {
        auto* pGenericElement = dynamic_cast<qolt::IGenericElement*>(pElement);
        QOLT_CHECK(pGenericElement, L"pGenericElement为空", return);
        const qolt::ILevel* pLevel = pGenericElement->GetLevel();
        QOLT_CHECK(pLevel, L"pLevel为空", return);
        const qolt::IElement* pOwnerElement = pLevel->GetOwnerElement();
        QOLT_CHECK(pOwnerElement, L"pOwnerElement为空", return);
        // The entry stores the id of the level's owner element, and the work level is compared
        // with that same id.
        const qolt::ElementId ownerId = pOwnerElement->GetElementId();
        const qolt::IElementBasicInformation* pBasicInfo = pOwnerElement->GetBasicInformation();
        if (!pBasicInfo || !m_ui.levelComboBox) {
            QOLT_DEBUG_WARN(L"pElementBasicInfo或m_ui.levelComboBox为空");
            return;
        }
        m_ui.levelComboBox->addItem(QString::fromStdWString(pBasicInfo->GetName()),
                                    QVariant(qlonglong(ownerId.AsInt64())));
        // The entry just added is the last one, so its index is count() - 1: the third entry has
        // index 2. If several match, the last one stays current.
        if (ownerId == workLevelId)
            m_ui.levelComboBox->setCurrentIndex(m_ui.levelComboBox->count() - 1);
    }
}

// The row is only used to find the cell; the category comes from the index stored in it. In the
// example of the four categories, a click on row 1 chooses index 2. The choice takes effect
// immediately, without waiting for OK.
void NewInPlaceFamDlg::OnCategoryCellClicked(int row, int)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_availableCategoryUids.size()) {
        QOLT_DEBUG_WARN(L"row不对");
        return;
    }
    // A row below the last shown category shows none and chooses none.
    const QTableWidgetItem* pItem = m_ui.categoriesTableWidget ? m_ui.categoriesTableWidget->item(row, 0) : nullptr;
    if (!pItem)
        return;
    const qulonglong index = pItem->data(kCategoryIndexRole).toULongLong();
    if (index < m_availableCategoryUids.size())
        m_exchangeData.m_categoryUid = m_availableCategoryUids[index];
}

void NewInPlaceFamDlg::OnOkButtonPressed()
{
    if (!m_ui.famNameLineEdit || !m_ui.levelComboBox) {
        QOLT_DEBUG_WARN(L"m_ui.famNameLineEdit或m_ui.levelComboBox为空");
        return;
    }
    // Trimmed before the check, so the name that is validated is exactly the one stored.
    const std::wstring familyName = qolt::StringUtil::TrimSpace(m_ui.famNameLineEdit->text().toStdWString());
    std::wstring errorText;
    if (!cv::StructureFamilyUtils::IsFamilyNameValid(m_pDoc, familyName, errorText)) {
        qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"创建构件"), errorText, CV_OK_BUTTON);
        // A rejected name leaves the dialog open and m_exchangeData untouched, so the user can
        // correct it and press OK again.
        return;
    }
    // All fields are written before accept(), since the caller reads them once exec() returns. The
    // category is not set here because Init or the last cell click has already stored it.
    m_exchangeData.m_familyName = familyName;
    m_exchangeData.m_levelName = m_ui.levelComboBox->currentText().toStdWString();
    m_exchangeData.m_levelId = qolt::ElementId(m_ui.levelComboBox->currentData(Qt::UserRole).toLongLong());
    accept();
}

// Undoes nothing: a category clicked earlier remains in m_exchangeData, so callers should read it
// only after an accepted dialog.
void NewInPlaceFamDlg::OnCancelButtonPressed()
{
    reject();
}
