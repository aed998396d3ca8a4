// The project browser: levels, views and families of the current project.
#include "ProjectBrowser.h"

#include "UiText.h"
#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"

#include <QHeaderView>
#include <QSet>

#include <map>

namespace qolt {

namespace {

// Shows a project's levels, views and families as a tree, and turns clicks on it into a project
// selection or an opened view. Rebuild has describe flatten the project into a list of entries,
// compares that with the list already shown, and recreates the items only on a difference. Items
// carry just a kind and an element id in their data roles; the click handlers read those back and
// look the document up anew. While items are replaced, m_rebuilding keeps the tree's own selection
// changes from reaching the project's selection.
constexpr int kIdRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;

QString Q(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// A null element, or one without basic information, gives an empty name, so callers need no checks
// of their own.
QString nameOf(const IElement* element)
{
    const IElementBasicInformation* info = element ? element->GetBasicInformation() : nullptr;
    return info ? Q(info->GetName()) : QString();
}

// "柱帽1（2 个实例）"; one instance has a text of its own, so that a language with plurals says it
// right.
QString InstanceCountText(const QString& name, int count)
{
    if (count == 1)
        return UiText("%1（1 个实例）").arg(name);
    // A count of 0 takes this text as well.
    return UiText("%1（%2 个实例）").arg(name).arg(count);
}

QTreeWidgetItem* addItem(QTreeWidgetItem* parent, const QString& text, ProjectBrowser::ItemKind kind,
                         const ElementId& id = ElementId::InvalidID)
{
    auto* item = new QTreeWidgetItem(parent, QStringList{text});
    // Stored as a plain 64-bit number, which the handlers and FindItem read back with toLongLong.
    item->setData(0, kIdRole, QVariant::fromValue<qint64>(id.AsInt64()));
    item->setData(0, kKindRole, int(kind));
    return item;
}

// Where an item sits, as the texts from the top: what is expanded is found again after a rebuild.
QString pathOf(const QTreeWidgetItem* item)
{
    // Each step up puts a "kind:id/" segment in front; a type with id 57 adds "4:57/". The id is
    // preferred to the text because the text holds an instance count, which may differ after the
    // rebuild.
    QString path;
    for (; item; item = item->parent())
        path.prepend(item->data(0, kKindRole).toString() + QLatin1Char(':') +
                     (item->data(0, kIdRole).toLongLong() >= 0 ? item->data(0, kIdRole).toString() : item->text(0)) +
                     QLatin1Char('/'));
    return path;
}

// Goes below collapsed items too, so a family left open under a closed group is remembered.
void collectExpanded(const QTreeWidgetItem* item, QSet<QString>& expanded)
{
    if (item->isExpanded())
        expanded.insert(pathOf(item));
    for (int i = 0; i < item->childCount(); ++i)
        collectExpanded(item->child(i), expanded);
}

// Items whose path is not in the set are left as they are, which for newly made items means
// collapsed. Call it only once the items are in the tree, since the expanded state belongs to the
// view.
void restoreExpanded(QTreeWidgetItem* item, const QSet<QString>& expanded)
{
    if (expanded.contains(pathOf(item)))
        item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i)
        restoreExpanded(item->child(i), expanded);
}

} // namespace

ProjectBrowser::ProjectBrowser(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("ProjectBrowser"));
    setHeaderHidden(true);
    setColumnCount(1);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { openItem(item); });
    // Activation also covers the keyboard, such as Enter on a view.
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { openItem(item); });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Changes during Rebuild are ignored, and so is an emptied tree selection, which leaves
        // the project's selection alone.
        if (!m_rebuilding && !selectedItems().isEmpty())
            selectInstancesOf(selectedItems().front());
    });
    // Qt emits customContextMenuRequested only under this policy.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = itemAt(pos);
        if (!item)
            return;
        const auto kind = ItemKind(item->data(0, kKindRole).toInt());
        if (kind != ItemKind::Family && kind != ItemKind::Type)
            return;
        // Moving the current item normally selects the instances through itemSelectionChanged
        // already. The direct call below is for an item that was current before, when no such
        // signal comes although the project's selection may have changed since.
        if (currentItem() != item)
            setCurrentItem(item);
        selectInstancesOf(item);
        // Emitted last, so that a listener finds the instances already selected. The position
        // comes in viewport coordinates and is mapped to the screen for a menu.
        emit InstanceMenuRequested(viewport()->mapToGlobal(pos));
    });
}

// Looked up by id at each call instead of keeping a pointer that could outlive the document. Null
// when the id is no longer known, so callers must check.
IDocument* ProjectBrowser::document() const
{
    IUiDocument* uiDocument = IUiDocumentViewManager::Get()->GetUiDocumentById(m_uiDocumentId);
    return uiDocument ? uiDocument->GetDbDocument() : nullptr;
}

// Scans every element of the document, so the cost grows with the project and not with the number
// of matches. A null document gives an empty list.
std::vector<ElementId> ProjectBrowser::InstancesOf(IDocument* document, const ElementId& familyOrType)
{
    std::vector<ElementId> ids;
    if (!document)
        return ids;
    for (IElement* element : document->GetAllElements()) {
        auto* instance = dynamic_cast<IInstance*>(element);
        if (!instance)
            continue;
        const IInstanceType* type = instance->GetInstanceType();
        const IFamily* family = instance->GetFamily();
        // The caller need not say which sort of id it passes: it is compared with both the type
        // and the family, either of which may be null.
        if ((type && type->GetElementId() == familyOrType) || (family && family->GetElementId() == familyOrType))
            ids.push_back(instance->GetElementId());
    }
    return ids;
}

void ProjectBrowser::selectInstancesOf(QTreeWidgetItem* item)
{
    const auto kind = ItemKind(item->data(0, kKindRole).toInt());
    IDocument* doc = document();
    if (!doc || (kind != ItemKind::Family && kind != ItemKind::Type))
        return;
    GraphicsNodeReferenceOwnerPtrSet set;
    // A family or type without instances leaves the set empty, and ReplaceAll then clears the
    // project's selection.
    for (const ElementId& id : InstancesOf(doc, ElementId(item->data(0, kIdRole).toLongLong())))
        set.insert(IGraphicsNodeReference::Create(id, GraphicsNodeId(-1), 0));
    ISelection::Get()->ReplaceAll(doc, set);
}

// Accepts null, which empties the tree. Must run whenever the project or its open views changed,
// since the tree does not observe the document itself.
void ProjectBrowser::Rebuild(IUiDocument* uiDocument)
{
    // Worked out before m_uiDocumentId is overwritten below; it decides both whether the rebuild
    // can be skipped and whether the expanded state is carried over.
    const bool sameDocument = uiDocument && uiDocument->GetId() == m_uiDocumentId;
    IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
    std::vector<Entry> entries;
    if (document)
        entries = describe(uiDocument, document);
    // The same project listed as it is shown: the tree is left alone, so it need not repaint.
    if (sameDocument && m_shownValid && entries == m_shown)
        return;

    // Has to be gathered before clear() deletes the items.
    QSet<QString> expanded;
    if (sameDocument)
        for (int i = 0; i < topLevelItemCount(); ++i)
            collectExpanded(topLevelItem(i), expanded);
    // Rebuilding changes the tree's selection; the project's stays as it is.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        // The destructor also resets the flag on the early return for a missing document; a flag
        // left set would make the tree ignore later selections.
        ~Guard() { flag = false; }
    } guard(m_rebuilding);
    clear();
    m_uiDocumentId = uiDocument ? uiDocument->GetId() : -1;
    m_shown = entries;
    // False without a document, so the empty list kept then is not mistaken for a project's
    // listing.
    m_shownValid = document != nullptr;
    if (!document)
        return;

    // Runs parallel to entries, so an entry's parent index finds its item. This needs parents to
    // come before their children, which describe ensures.
    std::vector<QTreeWidgetItem*> items;
    items.reserve(entries.size());
    for (const Entry& e : entries) {
        QTreeWidgetItem* item = nullptr;
        if (e.parent < 0) {
            item = new QTreeWidgetItem(this, QStringList{e.text});
            item->setData(0, kKindRole, int(e.kind));
        } else {
            item = addItem(items[std::size_t(e.parent)], e.text, e.kind, ElementId(e.id));
        }
        if (e.bold) {
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
        }
        if (!e.toolTip.isEmpty())
            item->setToolTip(0, e.toolTip);
        items.push_back(item);
    }

    // The same project gets back what was open. Another one starts with its groups open and its
    // families closed.
    if (sameDocument) {
        for (int i = 0; i < topLevelItemCount(); ++i)
            restoreExpanded(topLevelItem(i), expanded);
    } else {
        for (int i = 0; i < topLevelItemCount(); ++i)
            topLevelItem(i)->setExpanded(true);
    }
}

// Flattens the project into lines, parents first. Instances are counted by type in one pass over
// the elements, so the family lines need no scan each. Everything the tree displays must end up in
// an Entry, because Rebuild notices changes only through these.
std::vector<ProjectBrowser::Entry> ProjectBrowser::describe(IUiDocument* uiDocument, IDocument* document)
{
    std::vector<Entry> entries;
    auto add = [&entries](int parent, const QString& text, ItemKind kind, const ElementId& id = ElementId::InvalidID) {
        Entry e;
        e.parent = parent;
        e.text = text;
        e.kind = kind;
        e.id = id.AsInt64();
        entries.push_back(std::move(e));
        // Callers keep the index and not a reference, since a later push_back may move the
        // entries.
        return int(entries.size()) - 1;
    };
    // The groups' headers name what they list (in English: plurals), so they have texts of
    // their own apart from the same words in the property panel.
    const int levels = add(-1, UiText("标高", "browser group"), ItemKind::Group);
    const int views = add(-1, UiText("视图", "browser group"), ItemKind::Group);
    const int families = add(-1, UiText("族", "browser group"), ItemKind::Group);

    std::map<qint64, int> instancesOfType;
    std::vector<std::pair<double, IElement*>> levelElements;
    for (IElement* element : document->GetAllElements()) {
        if (auto* instance = dynamic_cast<IInstance*>(element)) {
            if (IInstanceType* type = instance->GetInstanceType())
                ++instancesOfType[type->GetElementId().AsInt64()];
        } else if (auto* generic = dynamic_cast<IGenericElement*>(element)) {
            if (const ILevel* level = generic->GetLevel())
                levelElements.emplace_back(level->GetElevation(), element);
        }
    }
    // Lowest level first. Only the elevation is compared, and the sort is stable, so levels at the
    // same height stay in document order.
    std::stable_sort(levelElements.begin(), levelElements.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Up to ten significant digits without trailing zeros: 3.0 shows as 3, and 3.25 as 3.25.
    for (const auto& [elevation, element] : levelElements)
        add(levels, UiText("%1（%2 m）").arg(nameOf(element)).arg(elevation, 0, 'g', 10), ItemKind::Level,
            element->GetElementId());

    for (IModelView* view : IModelView::GetAllModelViews(document)) {
        if (!view)
            continue;
        const int item = add(views, Q(view->GetName()), ItemKind::View, view->GetElementId());
        // Bold is part of the compared entry, so opening or closing a view makes the next Rebuild
        // redraw the tree.
        entries[std::size_t(item)].bold = uiDocument->GetUiViewByModelViewId(view->GetElementId()) != nullptr;
    }

    for (IFamily* family : IFamily::GetAllFamilies(document)) {
        if (!family)
            continue;
        // The counts are collected before any line is added: the family's line shows their sum and
        // must precede its types, which need its index. Types with 2 and 3 instances give a family
        // line of 5.
        int total = 0;
        std::vector<std::pair<IInstanceType*, int>> types;
        for (IInstanceType* type : family->GetInstanceTypes()) {
            if (!type)
                continue;
            // For a type without instances the map lookup inserts and returns 0, so the type is
            // still listed.
            const int count = instancesOfType[type->GetElementId().AsInt64()];
            types.emplace_back(type, count);
            total += count;
        }
        QString text = InstanceCountText(Q(family->GetName()), total);
        if (family->IsInplace())
            text += QLatin1Char(' ') + UiText("[内建]");
        const int familyItem = add(families, text, ItemKind::Family, family->GetElementId());
        if (family->IsInplace())
            entries[std::size_t(familyItem)].toolTip = UiText("内建族：在项目中就地编辑");
        for (const auto& [type, count] : types)
            add(familyItem, InstanceCountText(nameOf(type), count), ItemKind::Type, type->GetElementId());
    }
    return entries;
}

QTreeWidgetItem* ProjectBrowser::FindItem(const ElementId& id) const
{
    // The iterator takes only a non-const tree; nothing is changed through it. Groups are skipped
    // below because they store no id, and an unset role reads as 0, which would match an element
    // id of 0.
    QTreeWidgetItemIterator it(const_cast<ProjectBrowser*>(this));
    for (; *it; ++it)
        if ((*it)->data(0, kKindRole).toInt() != int(ItemKind::Group) && (*it)->data(0, kIdRole).toLongLong() == id.AsInt64())
            return *it;
    return nullptr;
}

void ProjectBrowser::openItem(QTreeWidgetItem* item)
{
    // Both click signals arrive here for items of every kind; all but views are ignored.
    if (!item || item->data(0, kKindRole).toInt() != int(ItemKind::View))
        return;
    IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
    IUiDocument* uiDocument = manager->GetUiDocumentById(m_uiDocumentId);
    if (uiDocument)
        manager->OpenUiView(uiDocument, ElementId(item->data(0, kIdRole).toLongLong()));
}

} // namespace qolt
