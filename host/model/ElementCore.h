// What every element has: identity, basic information, parameters and saved state.
#pragma once
#include "CborReader.h"
#include "CborWriter.h"

#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/OwnerPtr.h"

namespace qolt::model_detail {

class DocumentImpl;
class ElementCore;

class BasicInformation final : public IElementBasicInformation {
public:
    explicit BasicInformation(ElementCore* owner) : m_owner(owner) {}

    const std::wstring& GetName() const override { return m_name; }
    void SetName(const std::wstring& name) override;
    const UniIdentity& GetCategoryUid() const override { return m_category; }
    void SetCategoryUid(const UniIdentity& category) override;
    ElementId GetInstanceTypeId() const override;

    // Without recording a change: for elements being built or restored.
    void Assign(const std::wstring& name, const UniIdentity& category)
    {
        m_name = name;
        m_category = category;
    }

private:
    ElementCore* m_owner;
    std::wstring m_name;
    UniIdentity m_category;
};

// What the document knows of every element, whatever its interface: identity, basic
// information, and its state as CBOR (the same map goes into files, transactions and the hash).
class ElementCore {
public:
    ElementCore(DocumentImpl* document, ElementId id) : m_document(document), m_id(id), m_basic(this) {}
    virtual ~ElementCore() = default;
    ElementCore(const ElementCore&) = delete;
    ElementCore& operator=(const ElementCore&) = delete;

    virtual IElement* Element() = 0;
    virtual ElementKind Kind() const = 0;
    virtual ElementId InstanceTypeId() const { return ElementId::InvalidID; }
    // Rebuilds derived data (graphics); no-op for most kinds.
    virtual void Regenerate() {}

    ElementId Id() const { return m_id; }
    DocumentImpl* Document() const { return m_document; }
    BasicInformation& Basic() { return m_basic; }
    const BasicInformation& Basic() const { return m_basic; }

    // Call before every change of the element: the open transaction keeps the old state. Changes
    // made before the element joins its document are part of its creation.
    void Touch();
    void SetAttached() { m_attached = true; }

    QCborMap Save() const;
    // The encoding of Save()'s map, byte for byte, written without building the map.
    void Write(CborWriter& out) const;
    // Replaces the whole state (the id stays). False with error on bad input.
    bool Load(const QCborMap& map, QString* error);
    // The same from a reader of the map (of either kind: a file's element is read straight from
    // its bytes), whose failures then say which element.
    bool Load(CborReader& reader, QString* error);

protected:
    virtual void SaveState(QCborMap& map) const = 0;
    // The pairs SaveState puts in its map, in the same order, written out; answers how many.
    // By default SaveState's map itself is written.
    virtual int WriteState(CborWriter& out) const;
    // Must reset every field it owns, whatever the element held before.
    virtual void LoadState(CborReader& reader) = 0;

private:
    DocumentImpl* m_document;
    ElementId m_id;
    BasicInformation m_basic;
    bool m_attached = false;
};

// The IElement part every element kind shares.
template <typename Interface>
class ElementImpl : public Interface, public ElementCore {
public:
    using ElementCore::ElementCore;

    IElement* Element() override { return this; }
    ElementId GetElementId() const override { return Id(); }
    ElementKind GetElementKind() const override { return Kind(); }
    IDocument* GetDocument() const override;
    IElementBasicInformation* GetBasicInformation() override { return &Basic(); }
    const IElementBasicInformation* GetBasicInformation() const override { return &Basic(); }
    const IElementModelShape* GetElementModelShape() const override { return nullptr; }
    IElementPosition* GetElementPosition() override { return nullptr; }
    const IElementPosition* GetElementPosition() const override { return nullptr; }
    IElementParameters* GetElementParameters() override { return nullptr; }
    const IElementParameters* GetElementParameters() const override { return nullptr; }
    IExternalDataComponent* GetExternalDataComponent() override { return nullptr; }
    const IExternalDataComponent* GetExternalDataComponent() const override { return nullptr; }
};

IDocument* AsDocument(DocumentImpl* document);

template <typename Interface>
IDocument* ElementImpl<Interface>::GetDocument() const
{
    return AsDocument(Document());
}

// A new element object of that kind (empty state), for files and for restoring deleted elements.
OwnerPtr<ElementCore> CreateElementOfKind(ElementKind kind, DocumentImpl* document, ElementId id);

} // namespace qolt::model_detail
