// qolt::IExternalData: named data an application attaches to an element.
#pragma once
#include "qolt/OwnerPtr.h"

#include <map>
#include <string>
#include <vector>

namespace qolt {

class IDocument;

// Data an application attaches to an element under a name. It is saved with the element as its
// type name and a list of text properties, and restored through the factory registered for the
// type name (RegisterExternalDataType); a type nobody registered is kept as plain properties.
class IExternalData {
public:
    virtual ~IExternalData() = default;
    virtual std::wstring GetTypeName() const = 0;
    virtual std::map<std::wstring, std::wstring> GetProperties() const = 0;
    virtual OwnerPtr<IExternalData> Clone() const = 0;
};

class IExternalDataComponent {
public:
    virtual ~IExternalDataComponent() = default;

    // Takes the data; replaces data of the same name. False for a null object or an empty name.
    virtual bool RegisterExternalData(const std::wstring& name, OwnerPtr<IExternalData> data) = 0;
    virtual bool UnregisterExternalData(const std::wstring& name) = 0;
    // Null when there is none of that name.
    virtual const IExternalData* GetExternalData(const std::wstring& name) const = 0;
    virtual std::vector<std::wstring> GetExternalDataNames() const = 0;
};

// Restores external data of one type name when a document is read; the document is the owner.
using ExternalDataFactory =
    OwnerPtr<IExternalData> (*)(IDocument* document, const std::map<std::wstring, std::wstring>& properties);
void RegisterExternalDataType(const std::wstring& typeName, ExternalDataFactory factory);

} // namespace qolt
