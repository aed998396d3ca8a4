// qolt::LoadFamilyToProjectSharedContent: the question which projects are open, and its answer.
#pragma once
#include "qolt/NdbObject.h"

#include <cstdint>
#include <map>
#include <string>

namespace qolt {

// The family editor's question "which projects are open?" and the project's answer: the port
// the answer goes to, the answering server's GUID, and one entry per open project (main
// document path -> project file name).
class LoadFamilyToProjectSharedContent : public RpcSharedObject {
    QOLT_NDB_CLASS(LoadFamilyToProjectSharedContent)
public:
    using PathToNameMap = std::map<std::wstring, std::wstring>;

    LoadFamilyToProjectSharedContent() = default;

    std::uint16_t GetRequestPort() const { return m_requestPort; }
    void SetRequestPort(std::uint16_t port) { m_requestPort = port; }
    const std::wstring& GetMainServiceGuid() const { return m_mainServiceGuid; }
    void SetMainServiceGuid(const std::wstring& guid) { m_mainServiceGuid = guid; }
    // A second entry for the same path replaces the name.
    void AddMainDocumentPathToNameMap(const std::wstring& path, const std::wstring& name) { m_pathToName[path] = name; }
    const PathToNameMap& GetMainDocumentPathToNameMap() const { return m_pathToName; }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    std::uint16_t m_requestPort = 0;
    std::wstring m_mainServiceGuid;
    PathToNameMap m_pathToName;
};

} // namespace qolt
