// The observers told of every family loaded into a project.
#pragma once
#include <functional>
#include <string>

namespace qolt {
class IDocument;

// Told after every family that qolt::FamilyUtils::LoadFamily brought into a project, with the
// name the family has there (a "keep both" copy has its new name). The load may still be taken
// back with the transaction around it. GUI thread only.
namespace FamilyLoadEvents {
using Observer = std::function<void(IDocument* document, const std::wstring& familyName)>;
// Returns a handle for RemoveObserver.
int AddObserver(Observer observer);
void RemoveObserver(int handle);
void Notify(IDocument* document, const std::wstring& familyName);
} // namespace FamilyLoadEvents

} // namespace qolt
