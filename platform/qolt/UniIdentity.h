// qolt::UniIdentity: GUID-based category identities.
#pragma once
#include "qolt/Guid.h"
#include <memory>
#include <string>

namespace qolt {

// GUID-based identity of a category. Two identities name the same category when their GUIDs
// are equal; the name is a readable tag only and takes no part in the comparison.
class UniIdentity {
public:
    UniIdentity() = default;
    UniIdentity(const Guid& guid, const std::wstring& name)
        : m_guid(guid), m_name(name.empty() ? nullptr : std::make_shared<const std::wstring>(name)) {}

    static UniIdentity Create(const Guid& guid, const std::wstring& name) { return {guid, name}; }
    static const UniIdentity& InvalidUid();

    const Guid& GetGuid() const { return m_guid; }
    const std::wstring& GetName() const { return m_name ? *m_name : NoName(); }
    bool IsValid() const { return !m_guid.IsNull(); }
    // The GUID in braces ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters) followed
    // directly by the name.
    std::wstring GetGuidAndDebugString() const;

    bool operator==(const UniIdentity& o) const { return m_guid == o.m_guid; }
    bool operator!=(const UniIdentity& o) const { return !(m_guid == o.m_guid); }
    bool operator<(const UniIdentity& o) const { return m_guid < o.m_guid; }

private:
    static const std::wstring& NoName();

    Guid m_guid;
    // Copies share the name (it never changes), so the many elements and parameters that repeat
    // one identity hold its name once. Null for an empty name.
    std::shared_ptr<const std::wstring> m_name;
};

} // namespace qolt
