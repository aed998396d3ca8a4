// cv::CvPointElementExternalData: a point-placed element's work level and topography.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/IExternalData.h"

namespace cv {

// Ties a point-placed structural element to its work level and to the topography it stands on
// (InvalidID: none). Registered on an instance under the name "OnTopography".
class CvPointElementExternalData : public qolt::IExternalData {
public:
    static constexpr const wchar_t* TypeName = L"CvPointElementExternalData";

    CvPointElementExternalData(qolt::IDocument* document, qolt::ElementId instanceId, qolt::ElementId workLevelId,
                               qolt::ElementId topographyId);

    qolt::IDocument* GetDocument() const { return m_document; }
    qolt::ElementId GetInstanceId() const { return m_instanceId; }
    qolt::ElementId GetWorkLevelId() const { return m_workLevelId; }
    qolt::ElementId GetTopographyId() const { return m_topographyId; }

    std::wstring GetTypeName() const override { return TypeName; }
    std::map<std::wstring, std::wstring> GetProperties() const override;
    qolt::OwnerPtr<qolt::IExternalData> Clone() const override;

private:
    qolt::IDocument* m_document;
    qolt::ElementId m_instanceId;
    qolt::ElementId m_workLevelId;
    qolt::ElementId m_topographyId;
};

} // namespace cv
