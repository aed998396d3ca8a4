// The property panel: the selection's name, family, type, level and parameters.
#include "PropertyPanel.h"

#include "ElementDescription.h"
#include "UiText.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/ISelection.h"

#include <QHeaderView>

#include <algorithm>

namespace qolt {

namespace {
// Fills a two-column table with the properties of the selected elements. Rebuild reduces the
// selection to distinct element ids, has DescribeProperties turn them into rows, and compares
// these by sameRows, field by field and in order, with the copy kept from last time; the table is
// refilled only on a difference. A PropertyRow field that gets displayed must therefore be
// compared here too, or its changes would not show. ValueOf reads from the table cells, so it
// answers for the last Rebuild.
bool sameRows(const std::vector<PropertyRow>& x, const std::vector<PropertyRow>& y)
{
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const PropertyRow& a, const PropertyRow& b) {
        return a.group == b.group && a.name == b.name && a.value == b.value && a.readOnly == b.readOnly;
    });
}
} // namespace

PropertyPanel::PropertyPanel(QWidget* parent) : QTableWidget(parent)
{
    setObjectName(QStringLiteral("PropertyPanel"));
    setColumnCount(2);
    setHorizontalHeaderLabels({UiText("属性"), UiText("值")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setVisible(false);
    // The panel only displays: cells can be neither edited nor selected.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setWordWrap(false);
}

void PropertyPanel::Rebuild(const IDocument* document)
{
    std::vector<ElementId> ids;
    if (document)
        for (const auto& ref : ISelection::Get()->GetSelectedObjects(document))
            if (ref && std::find(ids.begin(), ids.end(), ref->GetElementId()) == ids.end())
                ids.push_back(ref->GetElementId());
    std::vector<PropertyRow> rows = DescribeProperties(document, ids);
    // The same rows as shown: nothing to redo or repaint (a selection or a change elsewhere).
    const QString placeholder =
        rows.empty() ? (ids.empty() ? UiText("未选择构件") : UiText("所选构件没有共同的属性")) : QString();
    // m_shown is false until the first call, so that call fills the table whatever the comparison
    // says.
    if (m_shown && placeholder == m_shownPlaceholder && sameRows(rows, m_shownRows))
        return;
    m_shown = true;
    m_shownPlaceholder = placeholder;
    m_shownRows = rows;
    // Headers and the placeholder span both columns. Those spans belong to row positions of the
    // old listing, so they go before rows are built anew.
    clearSpans();
    setRowCount(0);
    if (rows.empty()) {
        setRowCount(1);
        auto* item = new QTableWidgetItem(placeholder);
        item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        setItem(0, 0, item);
        setSpan(0, 0, 1, 2);
        return;
    }
    QString group;
    for (const PropertyRow& row : rows) {
        // A header is added whenever the group changes, so rows of one group must be adjacent.
        // Groups A, A, B give two headers and five table rows; leading rows with an empty group
        // get no header.
        if (row.group != group) {
            group = row.group;
            const int at = rowCount();
            setRowCount(at + 1);
            auto* header = new QTableWidgetItem(group);
            QFont bold = header->font();
            bold.setBold(true);
            header->setFont(bold);
            header->setBackground(palette().color(QPalette::AlternateBase));
            setItem(at, 0, header);
            setSpan(at, 0, 1, 2);
        }
        const int at = rowCount();
        setRowCount(at + 1);
        auto* name = new QTableWidgetItem(row.name);
        auto* value = new QTableWidgetItem(row.value);
        if (row.readOnly) {
            value->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            value->setToolTip(UiText("只读"));
        }
        setItem(at, 0, name);
        setItem(at, 1, value);
    }
    resizeColumnToContents(0);
}

QString PropertyPanel::ValueOf(const QString& name) const
{
    // Headers and the placeholder have no item in the second column and are passed over. With
    // equal names in two groups the first one wins.
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, 0) && item(r, 1) && item(r, 0)->text() == name)
            return item(r, 1)->text();
    return QString();
}

} // namespace qolt
