// qolt::IDocument: a model document and its elements.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/UniIdentity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qolt {

class IElement;
class IRegenerator;

enum class DocumentKind : int {
    Project = 1, // a ".cvproj" file: levels, views, families, instances
    Family = 2,  // a ".cvfam" file: one qolt::IFamilyDefinition element (plus any views)
};

// A model document: an id -> element map. Element ids are 64-bit, handed out in increasing
// order and never reused, not even after an undo or a rollback. Every change of an element made
// while a transaction (qolt::IUserTransaction) is open is recorded by it; changes made with no
// transaction open are applied at once and cannot be undone.
// Owned by qolt::IApplication; GUI thread only.
class IDocument {
public:
    virtual ~IDocument() = default;

    virtual DocumentKind GetDocumentKind() const = 0;
    bool IsFamilyDocument() const { return GetDocumentKind() == DocumentKind::Family; }

    // The file the document was opened from or last saved to; empty for a new document.
    virtual std::wstring GetFilePath() const = 0;
    // The file name without folder ("Tower.cvproj"); for a new document its provisional title.
    virtual std::wstring GetName() const = 0;
    // Text that identifies this open document in the process (a GUID); never empty, never
    // shared by two documents, even two opened from the same file.
    virtual std::wstring GetRuntimeId() const = 0;

    // Null when no element has this id (or it was deleted).
    virtual IElement* GetElement(const ElementId& id) = 0;
    virtual const IElement* GetElement(const ElementId& id) const = 0;
    // Every element in ascending id order (the document's order).
    virtual std::vector<IElement*> GetAllElements() const = 0;
    // The elements whose basic information has this category (same GUID), in the document's order.
    virtual std::vector<IElement*> GetElementsByCategory(const UniIdentity& category) const = 0;
    virtual std::size_t GetElementCount() const = 0;

    // Removes and destroys the element; false when there is none with that id.
    virtual bool DeleteElement(const ElementId& id) = 0;

    // Rebuilds derived data of elements (an instance's graphics from its family and position).
    virtual IRegenerator* GetRegenerator() = 0;

    // SHA-256 (hex) over the serialised state of every element in id order. Equal hashes mean
    // equal documents; the id counter takes no part (ids are never reused).
    virtual std::string GetDocumentHash() const = 0;

    // Undo stack of committed transactions, one step each. Both fail while a transaction is open.
    virtual bool CanUndo() const = 0;
    virtual bool CanRedo() const = 0;
    virtual bool Undo() = 0;
    virtual bool Redo() = 0;
    // Name of the transaction the next Undo/Redo would revert/replay; empty if none.
    virtual std::wstring GetUndoName() const = 0;
    virtual std::wstring GetRedoName() const = 0;
    virtual bool IsInTransaction() const = 0;

    // Writes the document to its file (SaveAs: to path, which becomes its file). Atomic: the
    // old file stays whole on failure. False with errorText filled on failure.
    virtual bool Save(std::wstring* errorText) = 0;
    virtual bool SaveAs(const std::wstring& path, std::wstring* errorText) = 0;
    // True after a change that has not been saved yet.
    virtual bool IsModified() const = 0;
    // Grows with every change of an element, an undo, a redo and a rollback; views compare it
    // with the count they last showed to know whether to rebuild. Never decreases.
    virtual std::uint64_t GetChangeCount() const = 0;
};

} // namespace qolt
