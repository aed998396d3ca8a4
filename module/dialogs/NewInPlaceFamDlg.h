// The new in-place family dialog and its exchange data.
#pragma once
#include "ComponentEditProjectState.h"
#include "ui_NewInPlaceFamDlg.h"

#include "qolt/ElementId.h"
#include "qolt/IGeneralDialogExchangeData.h"
#include "qolt/UniIdentity.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

namespace qolt {
class IDocument;
}

// What the new in-place family dialog hands its caller: the family's name and category and the
// storey level chosen for it. The text form holds the name and the category only:
// "<name>,<category GUID in braces><category name>", the name as it stands.
class CV_UI_INPLACE_EDIT_EXPORT NewInPlaceFamDlgExchangeData : public qolt::IGeneralDialogExchangeData {
public:
    NewInPlaceFamDlgExchangeData();
    ~NewInPlaceFamDlgExchangeData() override;

    void SaveToString(std::wstring* text) const override;
    // Reads the text form SaveToString writes, and also the older form with the comma standing
    // as a word of its own between blanks ("<name> , <category>"), whose name ends at the first
    // white space. A text that is neither reports the missing comma to the assertion service;
    // the first word is then kept as the name. The level fields are left as they are.
    void LoadFromString(const std::wstring& text) override;

    std::wstring m_familyName;
    qolt::UniIdentity m_categoryUid;
    std::wstring m_levelName;
    qolt::ElementId m_levelId;
};

// The modal dialog that names a new in-place family and chooses its category and, for point-type
// components, the storey level it stands on. It changes nothing in the project: after exec()
// returned 1 the caller reads m_exchangeData. Frameless, with the application's title bar.
class CV_UI_INPLACE_EDIT_EXPORT NewInPlaceFamDlg : public QDialog {
    Q_OBJECT
public:
    // Point-type components ("创建构件"): name, category and storey level.
    NewInPlaceFamDlg(qolt::IDocument* document, const qolt::ElementId& workLevelId,
                     const std::vector<qolt::UniIdentity>& availableCategoryUids, QWidget* parent);
    // Line-type components ("创建线式构件"): name and category, no level. The flag's value is not
    // read; passing it chooses this variant.
    NewInPlaceFamDlg(qolt::IDocument* document, const qolt::ElementId& workLevelId,
                     const std::vector<qolt::UniIdentity>& availableCategoryUids, bool isLineType, QWidget* parent);
    ~NewInPlaceFamDlg() override;

    // Fills the category table and the storey list and connects the buttons; the constructors'
    // last step.
    void Init(qolt::IDocument* document, const std::vector<qolt::UniIdentity>& availableCategoryUids,
              qolt::ElementId workLevelId);

public slots:
    void OnOkButtonPressed();
    void OnCancelButtonPressed();
    void OnCategoryCellClicked(int row, int column);

private:
    // The start both variants share; false when a missing service or widget ends the constructor.
    bool SetUpCommon(bool isLineType);
    // The point-type constructor's level list from the document's levels and its default entry;
    // false when a missing object ends the constructor.
    bool FillElevationLevels(qolt::IDocument* document);
    // Init's steps: the table's behaviour, header texts and rows (false when a header view is
    // missing); one cell per category the library knows and the icon table has; the storey
    // items of the document, the proposed work level current.
    bool SetUpCategoryTable(QTableWidget* pTable, int rowCount);
    void FillCategoryCells(QTableWidget* pTable, qolt::IDocument* document,
                           const std::vector<qolt::UniIdentity>& availableCategoryUids);
    void FillStoreyLevels(qolt::IDocument* document, qolt::ElementId workLevelId);

    Ui::NewInPlaceFamDlg m_ui;

public:
    NewInPlaceFamDlgExchangeData m_exchangeData;

private:
    std::int32_t m_columnCount;
    qolt::IDocument* m_pDoc;
    std::vector<qolt::UniIdentity> m_availableCategoryUids;
};
