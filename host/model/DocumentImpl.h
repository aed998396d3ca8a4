// The document: its elements, transactions, undo and redo, and its temporary folder.
#pragma once
#include "ElementCore.h"

#include "qolt/IDocument.h"
#include "qolt/IRegenerator.h"

#include <map>
#include <unordered_map>
#include <vector>

namespace qolt::model_detail {

class ContentStream;
class WrappedFileWriter;
class DocumentImpl;

class Regenerator final : public IRegenerator {
public:
    explicit Regenerator(DocumentImpl* document) : m_document(document) {}
    bool RegenerateElement(const ElementId& id) override;
    void RegenerateAll() override;

private:
    DocumentImpl* m_document;
};

// The owner of the open transaction, told when the document goes first.
class TransactionOwner {
public:
    virtual void OnDocumentDestroyed() = 0;

protected:
    ~TransactionOwner() = default;
};

class DocumentImpl final : public IDocument {
public:
    DocumentImpl(DocumentKind kind, std::wstring provisionalName);
    ~DocumentImpl() override;

    // --- IDocument
    DocumentKind GetDocumentKind() const override { return m_kind; }
    std::wstring GetFilePath() const override { return m_filePath; }
    std::wstring GetName() const override;
    std::wstring GetRuntimeId() const override { return m_runtimeId; }
    IElement* GetElement(const ElementId& id) override;
    const IElement* GetElement(const ElementId& id) const override;
    std::vector<IElement*> GetAllElements() const override;
    std::vector<IElement*> GetElementsByCategory(const UniIdentity& category) const override;
    std::size_t GetElementCount() const override { return m_elements.size(); }
    bool DeleteElement(const ElementId& id) override;
    IRegenerator* GetRegenerator() override { return &m_regenerator; }
    std::string GetDocumentHash() const override;
    bool CanUndo() const override { return !m_txOpen && !m_undo.empty(); }
    bool CanRedo() const override { return !m_txOpen && !m_redo.empty(); }
    bool Undo() override;
    bool Redo() override;
    std::wstring GetUndoName() const override { return m_undo.empty() ? std::wstring() : m_undo.back().name; }
    std::wstring GetRedoName() const override { return m_redo.empty() ? std::wstring() : m_redo.back().name; }
    bool IsInTransaction() const override { return m_txOpen; }
    bool Save(std::wstring* errorText) override;
    bool SaveAs(const std::wstring& path, std::wstring* errorText) override;
    bool IsModified() const override { return m_modified; }
    std::uint64_t GetChangeCount() const override { return m_changeCount; }

    // --- for the element kinds
    ElementId NewId() { return ElementId(m_nextId++); }
    // Takes a new element (its id from NewId) and records its creation.
    ElementCore* AddElement(OwnerPtr<ElementCore> element);
    template <typename T>
    T* Add(OwnerPtr<T> element)
    {
        T* raw = element.get();
        AddElement(std::move(element));
        return raw;
    }
    void BeforeChange(ElementCore* element);
    ElementCore* Core(const ElementId& id) const;
    template <typename Fn>
    void ForEachCore(Fn&& fn) const
    {
        for (const auto& [id, core] : m_elements)
            fn(core.get());
    }
    // The elements of one kind, in id order, seen through `Interface`; `Impl` is the kind's class.
    template <typename Interface, typename Impl>
    std::vector<Interface*> ElementsOfKind(ElementKind kind) const
    {
        std::vector<Interface*> found;
        ForEachCore([&](ElementCore* core) {
            if (core->Kind() == kind)
                found.push_back(static_cast<Impl*>(core));
        });
        return found;
    }
    // The first element of the kind with that name, in id order; null if there is none.
    ElementCore* FirstNamed(ElementKind kind, const std::wstring& name) const
    {
        for (const auto& [id, core] : m_elements) {
            if (core->Kind() == kind && core->Basic().GetName() == name)
                return core.get();
        }
        return nullptr;
    }

    // --- transactions
    bool BeginTransaction(TransactionOwner* owner);
    // Commit (undoable: pushes a step named `name`) or roll back the open transaction.
    void EndTransaction(bool commit, bool undoable, const std::wstring& name);

    // --- files
    // The project file's body, streamed to the file one element at a time so that large projects
    // never hold a second, whole-document tree in memory.
    void WriteBody(WrappedFileWriter& file) const;
    bool LoadBody(ContentStream& body, QString* error);
    void SetFilePath(const std::wstring& path) { m_filePath = path; }
    void MarkSaved() { m_modified = false; }

    // --- temporary folder, made on first use, removed with the document
    std::wstring TempDirectory();

private:
    struct Change {
        qint64 id = -1;
        bool existedBefore = false;
        QCborMap before;
        bool existsAfter = false;
        QCborMap after;
    };
    struct Step {
        std::wstring name;
        std::vector<Change> changes;
    };

    void ApplyState(qint64 id, bool exists, const QCborMap& state);

    DocumentKind m_kind;
    std::wstring m_provisionalName;
    std::wstring m_filePath;
    std::wstring m_runtimeId;
    std::wstring m_tempDir;
    qint64 m_nextId = 1;
    std::map<qint64, OwnerPtr<ElementCore>> m_elements;
    Regenerator m_regenerator;
    bool m_modified = false;
    std::uint64_t m_changeCount = 0;
    bool m_restoring = false;

    bool m_txOpen = false;
    // Whether the document had unsaved changes when the open transaction began: a rollback
    // restores the document exactly, so it restores this too.
    bool m_modifiedBeforeTx = false;
    TransactionOwner* m_txOwner = nullptr;
    std::vector<Change> m_txChanges;
    std::unordered_map<qint64, std::size_t> m_txIndex;
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
};

} // namespace qolt::model_detail
