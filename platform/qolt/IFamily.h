// qolt::IFamily: a family loaded into a project.
#pragma once
#include "qolt/FamilyFileData.h"
#include "qolt/IElement.h"

#include <string>
#include <vector>

namespace qolt {

class IGraphicsElementShape;
class IInstanceType;

// A family loaded into a project (qolt::FamilyUtils::LoadFamily). Its basic information holds
// its name and category; its instance types are elements of their own.
class IFamily : public IElement {
public:
    // The family of that name (exact, case-sensitive); null when there is none.
    static IFamily* GetFamilyByName(const IDocument* document, const std::wstring& name);
    static std::vector<IFamily*> GetAllFamilies(const IDocument* document);

    virtual std::wstring GetName() const = 0;
    // Instance types in the order the family file lists them.
    virtual std::vector<IInstanceType*> GetInstanceTypes() const = 0;
    virtual std::vector<ElementId> GetInstanceTypeIds() const = 0;

    virtual bool IsFromPointFamilyTemplate() const = 0;
    virtual bool IsInplace() const = 0;
    virtual UniIdentity GetInplaceCategory() const = 0;
    virtual bool IsVisibleForEdit() const = 0;

    // The family's graphics, with project ids for styles, materials and shared geometry; null
    // when the family has none.
    virtual const IGraphicsElementShape* GetFamilyShape() const = 0;
};

// The project's record of where a family's file lives. Its name is the family's name.
class IFamilyConfigElement : public IElement {
public:
    // Null when the document has no configuration element of that name.
    static IFamilyConfigElement* GetFamilyConfigElementByName(const IDocument* document, const std::wstring& name);

    virtual std::wstring GetFamilyName() const = 0;
    // The family file, absolute: a relative stored path is taken relative to the folder of
    // `document`'s file. Empty when none is recorded.
    virtual std::wstring GetFamilyDocumentPath(const IDocument* document) const = 0;
    // The path as stored.
    virtual const std::wstring& GetStoredFamilyDocumentPath() const = 0;
    virtual void SetFamilyDocumentPath(const std::wstring& path) = 0;
};

// An instance type (a family's type). Basic information: the type's name and the family's category.
class IInstanceType : public IElement {
public:
    virtual IFamily* GetFamily() const = 0;
    virtual ElementId GetFamilyId() const = 0;
};

} // namespace qolt
