// qolt::ISelection: what the user has selected, per document.
#include "qolt/ISelection.h"

#include "core/ObserverList.h"
#include "qolt/UiDocumentViewUtils.h"

#include <map>

namespace qolt {

namespace {
// Keeps one set of selected references per document and tells observers which document's selection
// changed. References are cloned on the way in, so callers keep their own. The editing methods
// return whether anything changed and notify only then, after the set is updated, so an observer
// reads the new state. ReplaceAll compares first, which lets callers repeat a selection without
// causing updates.
class Selection final : public ISelection {
public:
    const GraphicsNodeReferenceOwnerPtrSet& GetSelectedObjects() const override
    {
        // Without a current document this passes null on and yields the empty set.
        return GetSelectedObjects(UiDocumentViewUtils::GetCurrentDocument());
    }

    const GraphicsNodeReferenceOwnerPtrSet& GetSelectedObjects(const IDocument* document) const override
    {
        // A reference is returned, so the empty result must outlive the call. A reference to a
        // real set shows later edits and is valid until ForgetDocument; do not edit the selection
        // while iterating over it.
        static const GraphicsNodeReferenceOwnerPtrSet empty;
        auto it = m_sets.find(document);
        return (document && it != m_sets.end()) ? it->second : empty;
    }

    bool Add(const IDocument* document, const IGraphicsNodeReference& reference) override
    {
        if (!document)
            return false;
        // The set is created on a document's first use. Adding an equal reference again inserts
        // nothing and returns false.
        const bool inserted = m_sets[document].insert(reference.Clone()).second;
        if (inserted)
            m_observers.Notify(document);
        return inserted;
    }

    bool Delete(const IDocument* document, const IGraphicsNodeReference& reference) override
    {
        auto it = m_sets.find(document);
        if (!document || it == m_sets.end())
            return false;
        // The set is searched by an owning pointer, so a temporary clone serves as the key.
        const bool erased = it->second.erase(reference.Clone()) > 0;
        if (erased)
            m_observers.Notify(document);
        return erased;
    }

    bool DeleteGraphicsNodeReferences(const IDocument* document,
                                      const GraphicsNodeReferenceOwnerPtrSet& references) override
    {
        auto it = m_sets.find(document);
        if (!document || it == m_sets.end())
            return false;
        bool changed = false;
        // The erase stands before changed in the condition; the other way round, short-circuiting
        // would skip every erase after the first success.
        for (const auto& ref : references)
            if (ref)
                changed = it->second.erase(ref->Clone()) > 0 || changed;
        if (changed)
            m_observers.Notify(document);
        return changed;
    }

    bool ReplaceAll(const IDocument* document, const GraphicsNodeReferenceOwnerPtrSet& references) override
    {
        if (!document)
            return false;
        // Copied in full before the current set is touched, so passing in the set from
        // GetSelectedObjects works too.
        GraphicsNodeReferenceOwnerPtrSet copy;
        for (const auto& ref : references)
            if (ref)
                copy.insert(ref->Clone());
        GraphicsNodeReferenceOwnerPtrSet& current = m_sets[document];
        if (sameContent(current, copy))
            return false;
        current = std::move(copy);
        m_observers.Notify(document);
        return true;
    }

    bool Clear(const IDocument* document) override
    {
        auto it = m_sets.find(document);
        if (!document || it == m_sets.end() || it->second.empty())
            return false;
        it->second.clear();
        m_observers.Notify(document);
        return true;
    }

    bool IsSelected(const IDocument* document, const ElementId& elementId) const override
    {
        for (const auto& ref : GetSelectedObjects(document))
            if (ref && ref->GetElementId() == elementId)
                return true;
        return false;
    }

    // Observers are not told. The sets are keyed by address, so a forgotten entry would otherwise
    // pass to a new document that happened to be allocated at the same place.
    void ForgetDocument(const IDocument* document) override { m_sets.erase(document); }

    int AddObserver(std::function<void(const IDocument*)> observer) override { return m_observers.Add(std::move(observer)); }
    void RemoveObserver(int handle) override { m_observers.Remove(handle); }

private:
    // Both sets iterate in the same sort order, so walking them in step suffices. Elements may be
    // dereferenced because null references are filtered out before insertion.
    static bool sameContent(const GraphicsNodeReferenceOwnerPtrSet& a, const GraphicsNodeReferenceOwnerPtrSet& b)
    {
        if (a.size() != b.size())
            return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (!(*i)->IsEqual(**j))
                return false;
        return true;
    }

    std::map<const IDocument*, GraphicsNodeReferenceOwnerPtrSet> m_sets;
    ObserverList<const IDocument*> m_observers;
};
} // namespace

ISelection* ISelection::Get()
{
    // One selection for the whole program, created on first use; callers must not delete the
    // pointer.
    static Selection selection;
    return &selection;
}

} // namespace qolt
