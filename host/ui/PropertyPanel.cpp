#include "PropertyPanel.h"

#include "ElementDescription.h"
#include "UiText.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/ISelection.h"

#include <QHeaderView>

#include <algorithm>

namespace qolt {

PropertyPanel::PropertyPanel(QWidget* parent) : QTableWidget(parent)
{
    setObjectName(QStringLiteral("PropertyPanel"));
    setColumnCount(2);
    setHorizontalHeaderLabels({UiText("属性"), UiText("值")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setVisible(false);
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
    const std::vector<PropertyRow> rows = DescribeProperties(document, ids);
    clearSpans();
    setRowCount(0);
    if (rows.empty()) {
        setRowCount(1);
        auto* item = new QTableWidgetItem(ids.empty() ? UiText("未选择构件") : UiText("所选构件没有共同的属性"));
        item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        setItem(0, 0, item);
        setSpan(0, 0, 1, 2);
        return;
    }
    QString group;
    for (const PropertyRow& row : rows) {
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
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, 0) && item(r, 1) && item(r, 0)->text() == name)
            return item(r, 1)->text();
    return QString();
}

} // namespace qolt
