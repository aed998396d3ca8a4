// cv::CvCloudTextureLibService: the signed-in user's cloud texture library access.
#pragma once
#include <string>

namespace cv {

// Access to the cloud texture library for the signed-in user: a token, the library's id and the
// product code. The token is a credential: it is kept in memory only and never logged or shown.
// Values are empty until the host has set them after sign-in. Thread: GUI thread.
class CvCloudTextureLibService {
public:
    // The host's service; never null.
    static CvCloudTextureLibService* Get();

    std::wstring GetToken() const;
    std::wstring GetLibId() const;
    std::wstring GetProductCode() const;

    void SetAccess(const std::wstring& token, const std::wstring& libId, const std::wstring& productCode);
    // Forgets all three (sign-out).
    void Clear();

private:
    CvCloudTextureLibService() = default;
    std::wstring m_token;
    std::wstring m_libId;
    std::wstring m_productCode;
};

} // namespace cv
