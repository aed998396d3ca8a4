// Notifications of the end of every user transaction, for the host's window and status bar.
#pragma once
#include <functional>
#include <string>

namespace qolt {
class IDocument;

// Told after a transaction ended: committed (its changes stay, one undo step when it was
// undoable and changed something) or rolled back (the document is as it was before it began,
// also when its owner dropped it uncommitted). GUI thread only; an observer may add or remove
// observers.
namespace TransactionEvents {
using Observer = std::function<void(IDocument* document, const std::wstring& name, bool committed)>;
// Returns a handle for RemoveObserver.
int AddObserver(Observer observer);
void RemoveObserver(int handle);
void Notify(IDocument* document, const std::wstring& name, bool committed);
} // namespace TransactionEvents

} // namespace qolt
