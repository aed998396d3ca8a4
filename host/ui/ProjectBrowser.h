// The project browser: levels, views and families of the current project.
#pragma once
#include "qolt/ElementId.h"

#include <QTreeWidget>

#include <vector>

namespace qolt {

class IDocument;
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
    // The instances of a family or a type in the project (in the document's order).
    static std::vector<ElementId> InstancesOf(IDocument* document, const ElementId& familyOrType);

signals:
    // A right click on a family or a type, whose instances are now selected.
    void InstanceMenuRequested(const QPoint& globalPos);

private:
    // One line of the tree; parent is the index of its parent line, -1 for a group.
    struct Entry {
        int parent = -1;
        QString text;
        ItemKind kind = ItemKind::Group;
        qint64 id = -1;
        bool bold = false;
        QString toolTip;
        bool operator==(const Entry& o) const
        {
            return parent == o.parent && kind == o.kind && id == o.id && bold == o.bold && text == o.text
                && toolTip == o.toolTip;
        }
    };
    static std::vector<Entry> describe(IUiDocument* uiDocument, IDocument* document);
    void openItem(QTreeWidgetItem* item);
    // Selecting a family or a type selects its instances in the project.
    void selectInstancesOf(QTreeWidgetItem* item);
    IDocument* document() const;

    int m_uiDocumentId = -1;
    bool m_rebuilding = false;
    // What the tree shows now.
    std::vector<Entry> m_shown;
    bool m_shownValid = false;
};

} // namespace qolt
