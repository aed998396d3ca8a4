// qolt::IUserTransaction: one undoable step.
#pragma once
#include "qolt/OwnerPtr.h"

#include <string>

namespace qolt {

class IDocument;

// One undoable step. While it is open, the first change to each element keeps the element's
// old state; Commit pushes the changes onto the document's undo stack as one step (and clears
// the redo stack). An owner dropped without Commit restores the document exactly as it was when
// the transaction was created. One transaction at a time per document.
class IUserTransaction {
public:
    virtual ~IUserTransaction() = default;

    // Null when the document is null or already has an open transaction. undoable false
    // applies the changes at commit without an undo step (nothing to undo, redo stack kept).
    static OwnerPtr<IUserTransaction> Create(IDocument* document, const std::wstring& name, bool undoable);

    virtual const std::wstring& GetName() const = 0;
    // False when already committed or rolled back.
    virtual bool Commit() = 0;
    // Restores the document now; the transaction is then finished.
    virtual bool Rollback() = 0;
    virtual bool IsOpen() const = 0;
};

} // namespace qolt
