// qolt::IHighlights: the references the views draw emphasised.
#include "qolt/IHighlights.h"

#include "core/ObserverList.h"
#include "qolt/UiDocumentViewUtils.h"

namespace qolt {

namespace {
// Keeps one set of highlighted references, belonging to one document at a time, and tells
// observers which document's highlights changed. Replacing or clearing updates the state first and
// notifies afterwards, so an observer that calls back into GetHighlights() or IsHighlighted()
// reads the new set. References are cloned on the way in and out, so callers and this object never
// share them.
class Highlights final : public IHighlights {
public:
    void ReplaceHighlights(const GraphicsNodeReferenceOwnerPtrVector& references) override
    {
        ReplaceHighlights(UiDocumentViewUtils::GetCurrentDocument(), references);
    }

    void ReplaceHighlights(const IDocument* document, const GraphicsNodeReferenceOwnerPtrVector& references) override
    {
        // Remembered so that the document losing its highlights is also notified; otherwise its
        // observers would not learn that they are gone.
        const IDocument* previous = m_document;
        m_references.clear();
        m_document = document;
        // A null document just empties the set, and null references are skipped, which lets the
        // loops below use ref without a test.
        if (document)
            for (const auto& ref : references)
                if (ref)
                    m_references.push_back(ref->Clone());
        if (previous && previous != document)
            m_observers.Notify(previous);
        if (document)
            m_observers.Notify(document);
    }

    void Clear() override
    {
        const IDocument* previous = m_document;
        m_references.clear();
        m_document = nullptr;
        // Without a document nothing was highlighted, so there is nobody to tell.
        if (previous)
            m_observers.Notify(previous);
    }

    GraphicsNodeReferenceOwnerPtrVector GetHighlights(const IDocument* document) const override
    {
        GraphicsNodeReferenceOwnerPtrVector copy;
        if (document && document == m_document)
            for (const auto& ref : m_references)
                copy.push_back(ref->Clone());
        return copy;
    }

    bool IsHighlighted(const IDocument* document, const ElementId& elementId) const override
    {
        if (!document || document != m_document)
            return false;
        for (const auto& ref : m_references)
            if (ref->GetElementId() == elementId)
                return true;
        return false;
    }

    int AddObserver(std::function<void(const IDocument*)> observer) override { return m_observers.Add(std::move(observer)); }
    void RemoveObserver(int handle) override { m_observers.Remove(handle); }

private:
    // Not owned, and only compared or handed to observers here, never dereferenced.
    const IDocument* m_document = nullptr;
    GraphicsNodeReferenceOwnerPtrVector m_references;
    ObserverList<const IDocument*> m_observers;
};
} // namespace

IHighlights* IHighlights::Get()
{
    static Highlights highlights;
    return &highlights;
}

} // namespace qolt
