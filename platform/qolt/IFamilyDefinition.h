// qolt::IFamilyDefinition: the content of a family document.
#pragma once
#include "qolt/FamilyFileData.h"
#include "qolt/IElement.h"

namespace qolt {

// The content of a family document: the whole family as its file holds it. A family document
// has exactly one; Save writes it back to the ".cvfam" file.
class IFamilyDefinition : public IElement {
public:
    // The family document's definition; null for a project or a null document.
    static IFamilyDefinition* Get(const IDocument* document);

    virtual const FamilyFileData& GetFamilyData() const = 0;
    virtual void SetFamilyData(const FamilyFileData& data) = 0;
};

} // namespace qolt
