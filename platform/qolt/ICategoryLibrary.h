// qolt::ICategoryLibrary: the categories and their display names.
#pragma once
#include "qolt/UniIdentity.h"

#include <string>
#include <vector>

namespace qolt {

class IDocument;

class ICategory {
public:
    virtual ~ICategory() = default;
    virtual const UniIdentity& GetUniIdentity() const = 0;
    // The display name in the interface language: Chinese ("点式族"), or English ("Point
    // family") when the language is English. Shown as it is; it is not translated again.
    virtual const std::wstring& GetName() const = 0;
};

// The categories a document knows: every platform and application category
// (qolt::BuiltInCategoryUniIdentities, cv::CorVidCategoryUniIdentities).
class ICategoryLibrary {
public:
    virtual ~ICategoryLibrary() = default;

    // Null for a null document.
    static ICategoryLibrary* Get(const IDocument* document);

    // Null when the library has no category with that GUID.
    virtual const ICategory* GetCategory(const UniIdentity& uid) const = 0;
    virtual std::vector<const ICategory*> GetAllCategories() const = 0;
};

} // namespace qolt
