// qolt::IUiDocumentViewManager: the UI documents and views, and which are current.
#include "qolt/IUiDocumentViewManager.h"

#include "Canvas.h"
#include "core/ObserverList.h"
#include "qolt/IActionManager.h"
#include "qolt/IDocument.h"
#include "qolt/IHighlights.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiView.h"

#include <QPointer>

#include <algorithm>

namespace qolt {

namespace {
int nextId()
{
    static int id = 0;
    return ++id;
}

class UiDocument;

class UiView final : public IUiView {
public:
    UiView(UiDocument* owner, const ElementId& modelViewId, const std::wstring& name);
    ~UiView() override
    {
        // The canvas may sit in a main window's tab; if that window is gone, so is the widget.
        delete m_canvas.data();
    }
    int GetId() const override { return m_id; }
    IModelView* GetModelView() const override;
    ElementId GetModelViewId() const override { return m_modelViewId; }
    IUiDocument* GetUiDocument() const override;
    ICanvas* GetCanvas() const override { return m_canvas.data(); }
    std::wstring GetName() const override
    {
        IModelView* view = GetModelView();
        return view ? view->GetName() : m_name;
    }

private:
    int m_id = nextId();
    UiDocument* m_owner;
    ElementId m_modelViewId;
    std::wstring m_name;
    QPointer<Canvas> m_canvas;
};

class UiDocument final : public IUiDocument {
public:
    explicit UiDocument(IDocument* document) : m_document(document) {}
    int GetId() const override { return m_id; }
    IDocument* GetDbDocument() const override { return m_document; }
    std::vector<IUiView*> GetAllUiViews() const override
    {
        std::vector<IUiView*> views;
        for (const auto& v : m_views)
            views.push_back(v.get());
        return views;
    }
    IUiView* GetUiViewByModelViewId(const ElementId& modelViewId) const override
    {
        for (const auto& v : m_views)
            if (v->GetModelViewId() == modelViewId)
                return v.get();
        return nullptr;
    }
    IUiView* GetActiveUiView() const override { return m_active; }

    UiView* AddView(const ElementId& modelViewId, const std::wstring& name)
    {
        m_views.push_back(NewOwner<UiView>(this, modelViewId, name));
        return m_views.back().get();
    }
    bool RemoveView(IUiView* view)
    {
        auto it = std::find_if(m_views.begin(), m_views.end(), [&](const OwnerPtr<UiView>& v) { return v.get() == view; });
        if (it == m_views.end())
            return false;
        OwnerPtr<UiView> doomed = std::move(*it);
        m_views.erase(it);
        if (m_active == view)
            m_active = m_views.empty() ? nullptr : m_views.front().get();
        return true;
    }
    bool Owns(const IUiView* view) const
    {
        return std::any_of(m_views.begin(), m_views.end(), [&](const OwnerPtr<UiView>& v) { return v.get() == view; });
    }
    void SetActive(IUiView* view) { m_active = view; }

private:
    int m_id = nextId();
    IDocument* m_document;
    std::vector<OwnerPtr<UiView>> m_views;
    IUiView* m_active = nullptr;
};

UiView::UiView(UiDocument* owner, const ElementId& modelViewId, const std::wstring& name)
    : m_owner(owner), m_modelViewId(modelViewId), m_name(name), m_canvas(new Canvas(this))
{
}

IModelView* UiView::GetModelView() const
{
    IDocument* document = m_owner->GetDbDocument();
    return document ? dynamic_cast<IModelView*>(document->GetElement(m_modelViewId)) : nullptr;
}

IUiDocument* UiView::GetUiDocument() const
{
    return m_owner;
}

class UiDocumentViewManager final : public IUiDocumentViewManager {
public:
    ~UiDocumentViewManager() override { m_documents.clear(); }

    IUiDocument* GetCurrentUiDocument() const override { return m_current; }
    IUiView* GetCurrentUiView() const override { return m_current ? m_current->GetActiveUiView() : nullptr; }
    std::vector<IUiDocument*> GetAllUiDocuments() const override
    {
        std::vector<IUiDocument*> all;
        for (const auto& d : m_documents)
            all.push_back(d.get());
        return all;
    }
    IUiDocument* GetUiDocumentById(int id) const override { return find(id); }
    IUiDocument* GetUiDocumentByRuntimeId(const std::wstring& runtimeId) const override
    {
        for (const auto& d : m_documents)
            if (d->GetDbDocument() && d->GetDbDocument()->GetRuntimeId() == runtimeId)
                return d.get();
        return nullptr;
    }
    IUiDocument* GetUiDocumentByDbDocument(const IDocument* document) const override
    {
        for (const auto& d : m_documents)
            if (document && d->GetDbDocument() == document)
                return d.get();
        return nullptr;
    }

    bool SwitchCurrentUiDocument(int uiDocumentId, int uiViewId) override
    {
        UiDocument* document = find(uiDocumentId);
        if (!document)
            return false;
        IUiView* view = document->GetActiveUiView();
        if (uiViewId != -1) {
            view = nullptr;
            for (IUiView* v : document->GetAllUiViews())
                if (v->GetId() == uiViewId)
                    view = v;
            if (!view)
                return false;
        }
        makeCurrent(document, view);
        return true;
    }

    bool ActivateUiView(IUiView* uiView) override
    {
        UiDocument* owner = ownerOf(uiView);
        if (!owner)
            return false;
        makeCurrent(owner, uiView);
        return true;
    }

    bool UpdateUiView(IUiView* uiView, bool immediately) override
    {
        if (!ownerOf(uiView) || !uiView->GetCanvas())
            return false;
        QWidget* widget = uiView->GetCanvas()->GetWidget();
        if (immediately && widget->isVisible())
            widget->repaint();
        else
            widget->update();
        return true;
    }

    IUiDocument* OpenUiDocument(IDocument* document, const std::vector<ElementId>& modelViewIds) override
    {
        if (!document)
            return nullptr;
        if (auto* existing = static_cast<UiDocument*>(GetUiDocumentByDbDocument(document))) {
            makeCurrent(existing, existing->GetActiveUiView());
            return existing;
        }
        m_documents.push_back(NewOwner<UiDocument>(document));
        UiDocument* uiDocument = m_documents.back().get();
        std::vector<ElementId> ids = modelViewIds;
        if (ids.empty())
            ids = defaultViews(document);
        for (const ElementId& id : ids)
            if (auto* view = dynamic_cast<IModelView*>(document->GetElement(id)))
                if (!uiDocument->GetUiViewByModelViewId(id))
                    uiDocument->AddView(id, view->GetName());
        auto views = uiDocument->GetAllUiViews();
        uiDocument->SetActive(views.empty() ? nullptr : views.front());
        IUiView* previous = GetCurrentUiView();
        m_current = uiDocument;
        m_observers.Notify(previous, GetCurrentUiView());
        return uiDocument;
    }

    IUiView* OpenUiView(IUiDocument* uiDocument, const ElementId& modelViewId) override
    {
        UiDocument* owner = find(uiDocument ? uiDocument->GetId() : -1);
        if (!owner)
            return nullptr;
        IUiView* view = owner->GetUiViewByModelViewId(modelViewId);
        if (!view) {
            auto* modelView = dynamic_cast<IModelView*>(owner->GetDbDocument()->GetElement(modelViewId));
            if (!modelView)
                return nullptr;
            view = owner->AddView(modelViewId, modelView->GetName());
            m_observers.Notify(nullptr, nullptr);
        }
        makeCurrent(owner, view);
        return view;
    }

    bool CloseUiView(IUiView* uiView) override
    {
        UiDocument* owner = ownerOf(uiView);
        if (!owner)
            return false;
        IUiView* previous = GetCurrentUiView();
        if (previous == uiView)
            IActionManager::Get()->CancelAllActions();
        owner->RemoveView(uiView);
        m_observers.Notify(nullptr, nullptr);
        if (previous == uiView)
            m_observers.Notify(nullptr, GetCurrentUiView());
        return true;
    }

    bool CloseUiDocument(int uiDocumentId) override
    {
        auto it = std::find_if(m_documents.begin(), m_documents.end(),
                               [&](const OwnerPtr<UiDocument>& d) { return d->GetId() == uiDocumentId; });
        if (it == m_documents.end())
            return false;
        const bool wasCurrent = it->get() == m_current;
        if (wasCurrent)
            IActionManager::Get()->CancelAllActions();
        const IDocument* document = (*it)->GetDbDocument();
        ISelection::Get()->ForgetDocument(document);
        if (!IHighlights::Get()->GetHighlights(document).empty())
            IHighlights::Get()->Clear();
        OwnerPtr<UiDocument> doomed = std::move(*it);
        m_documents.erase(it);
        if (wasCurrent)
            m_current = m_documents.empty() ? nullptr : m_documents.back().get();
        doomed.reset();
        m_observers.Notify(nullptr, nullptr);
        if (wasCurrent)
            m_observers.Notify(nullptr, GetCurrentUiView());
        return true;
    }

    void CloseAllUiDocuments() override
    {
        while (!m_documents.empty())
            CloseUiDocument(m_documents.back()->GetId());
    }

    int AddObserver(Observer observer) override { return m_observers.Add(std::move(observer)); }
    void RemoveObserver(int handle) override { m_observers.Remove(handle); }

private:
    UiDocument* find(int id) const
    {
        for (const auto& d : m_documents)
            if (d->GetId() == id)
                return d.get();
        return nullptr;
    }
    UiDocument* ownerOf(const IUiView* view) const
    {
        if (!view)
            return nullptr;
        for (const auto& d : m_documents)
            if (d->Owns(view))
                return d.get();
        return nullptr;
    }
    void makeCurrent(UiDocument* document, IUiView* view)
    {
        IUiView* previous = GetCurrentUiView();
        const bool documentChanged = m_current != document;
        m_current = document;
        if (view)
            document->SetActive(view);
        IUiView* current = GetCurrentUiView();
        if (previous != current || documentChanged)
            m_observers.Notify(previous, current);
    }
    // The first plan view and the first 3-D view; a document with neither shows its first view.
    static std::vector<ElementId> defaultViews(const IDocument* document)
    {
        std::vector<ElementId> ids;
        const auto views = IModelView::GetAllModelViews(document);
        for (const wchar_t* type : {L"PlanViewType", L"View3DViewType"})
            for (IModelView* v : views)
                if (v && v->GetViewTypeName() == type) {
                    ids.push_back(v->GetElementId());
                    break;
                }
        if (ids.empty() && !views.empty() && views.front())
            ids.push_back(views.front()->GetElementId());
        return ids;
    }

    std::vector<OwnerPtr<UiDocument>> m_documents;
    UiDocument* m_current = nullptr;
    ObserverList<IUiView*, IUiView*> m_observers;
};
} // namespace

IUiDocumentViewManager* IUiDocumentViewManager::Get()
{
    // Never destroyed: canvases are widgets, which must not outlive the QApplication, so the
    // application closes the UI documents before it ends (CloseAllUiDocuments).
    static UiDocumentViewManager* manager = new UiDocumentViewManager;
    return manager;
}

} // namespace qolt
