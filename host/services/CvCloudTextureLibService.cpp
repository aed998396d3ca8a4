// cv::CvCloudTextureLibService: the signed-in user's texture library access.
#include "cv/CvCloudTextureLibService.h"

namespace cv {

CvCloudTextureLibService* CvCloudTextureLibService::Get()
{
    static CvCloudTextureLibService service;
    return &service;
}

std::wstring CvCloudTextureLibService::GetToken() const
{
    return m_token;
}

std::wstring CvCloudTextureLibService::GetLibId() const
{
    return m_libId;
}

std::wstring CvCloudTextureLibService::GetProductCode() const
{
    return m_productCode;
}

void CvCloudTextureLibService::SetAccess(const std::wstring& token, const std::wstring& libId,
                                         const std::wstring& productCode)
{
    m_token = token;
    m_libId = libId;
    m_productCode = productCode;
}

void CvCloudTextureLibService::Clear()
{
    m_token.clear();
    m_libId.clear();
    m_productCode.clear();
}

} // namespace cv
