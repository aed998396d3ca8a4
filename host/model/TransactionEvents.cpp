// The observers of the end of user transactions.
#include "TransactionEvents.h"

#include "core/ObserverList.h"

namespace qolt::TransactionEvents {

namespace {
ObserverList<IDocument*, const std::wstring&, bool>& observers()
{
    static ObserverList<IDocument*, const std::wstring&, bool> list;
    return list;
}
} // namespace

int AddObserver(Observer observer)
{
    return observers().Add(std::move(observer));
}

void RemoveObserver(int handle)
{
    observers().Remove(handle);
}

void Notify(IDocument* document, const std::wstring& name, bool committed)
{
    observers().Notify(document, name, committed);
}

} // namespace qolt::TransactionEvents
