// qolt::UserDataSharedContent: the signed-in user's data for the family editor.
#pragma once
#include "qolt/NdbObject.h"

#include <string>

namespace qolt {

// The signed-in user's identity and cloud texture library access, handed to the family
// editor. The token is a credential: never log or show it.
class UserDataSharedContent : public RpcSharedObject {
    QOLT_NDB_CLASS(UserDataSharedContent)
public:
    UserDataSharedContent() = default;

    // Like the other getters, returns a reference into this object; copy the text if it must
    // outlive the object or a later setter call.
    const std::wstring& GetGlobalId() const { return m_globalId; }
    void SetGlobalId(const std::wstring& id) { m_globalId = id; }
    const std::wstring& GetUserId() const { return m_userId; }
    void SetUserId(const std::wstring& id) { m_userId = id; }
    const std::wstring& GetDeviceId() const { return m_deviceId; }
    void SetDeviceId(const std::wstring& id) { m_deviceId = id; }
    const std::wstring& GetCloudTextureLibToken() const { return m_cloudTextureLibToken; }
    void SetCloudTextureLibToken(const std::wstring& token) { m_cloudTextureLibToken = token; }
    const std::wstring& GetCloudTextureLibId() const { return m_cloudTextureLibId; }
    void SetCloudTextureLibId(const std::wstring& id) { m_cloudTextureLibId = id; }
    const std::wstring& GetCloudTextureLibProductCode() const { return m_cloudTextureLibProductCode; }
    void SetCloudTextureLibProductCode(const std::wstring& code) { m_cloudTextureLibProductCode = code; }

    // QDataStream stores no field names, so Serialize and Deserialize must handle the same fields
    // in the same order; change both together.
    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    std::wstring m_globalId;
    std::wstring m_userId;
    std::wstring m_deviceId;
    std::wstring m_cloudTextureLibToken;
    std::wstring m_cloudTextureLibId;
    std::wstring m_cloudTextureLibProductCode;
};

} // namespace qolt
