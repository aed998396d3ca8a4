#pragma once
#include "qolt/ElementId.h"

#include <QTreeWidget>

namespace qolt {

class IUiDocument;

// The project browser: the current project's levels, views (a double click opens one, open
// ones are bold) and families with their types and how many instances each has; in-place
// families are marked. Rebuilt by its window whenever the project changed; what was expanded
// stays expanded. GUI thread only.
class ProjectBrowser final : public QTreeWidget {
    Q_OBJECT
public:
    // Item kinds, in Qt::UserRole + 1 of each item; the element id is in Qt::UserRole.
    enum class ItemKind { Group = 0, Level = 1, View = 2, Family = 3, Type = 4 };

    explicit ProjectBrowser(QWidget* parent = nullptr);

    void Rebuild(IUiDocument* uiDocument);
    // The item of an element (a view, a family, a type, a level); null when not listed.
    QTreeWidgetItem* FindItem(const ElementId& id) const;

private:
    void openItem(QTreeWidgetItem* item);

    int m_uiDocumentId = -1;
};

} // namespace qolt
