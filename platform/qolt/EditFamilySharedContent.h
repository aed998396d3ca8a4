// qolt::EditFamilySharedContent: the family edit of the family-editing conversation.
#pragma once
#include "qolt/NdbObject.h"

#include <string>

namespace qolt {

// The family edit in the family-editing conversation: which project (its main document path)
// and server start the edit, and which family file and name. Sent to the family editor to
// start, create or open a family; received back with the saved file when the edit ends.
class EditFamilySharedContent : public RpcSharedObject {
    QOLT_NDB_CLASS(EditFamilySharedContent)
public:
    EditFamilySharedContent() = default;

    // The sending server's GUID as text.
    const std::wstring& GetMainServiceGuid() const { return m_mainServiceGuid; }
    void SetMainServiceGuid(const std::wstring& guid) { m_mainServiceGuid = guid; }
    // The project's temporary directory path: identifies the project the family belongs to.
    const std::wstring& GetMainDocumentPath() const { return m_mainDocumentPath; }
    void SetMainDocumentPath(const std::wstring& path) { m_mainDocumentPath = path; }
    const std::wstring& GetEditFamilyFilePath() const { return m_editFamilyFilePath; }
    void SetEditFamilyFilePath(const std::wstring& path) { m_editFamilyFilePath = path; }
    const std::wstring& GetFamilyName() const { return m_familyName; }
    void SetFamilyName(const std::wstring& name) { m_familyName = name; }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    std::wstring m_mainServiceGuid;
    std::wstring m_mainDocumentPath;
    std::wstring m_editFamilyFilePath;
    std::wstring m_familyName;
};

} // namespace qolt
