// cv::CvFamilyUtils: loading a family file into a project with the chosen strategy.
#include "cv/CvFamilyUtils.h"

#include "Elements.h"

using namespace qolt;
using namespace qolt::model_detail;

namespace cv {

namespace {

// Tags the instance types of a family with a small record of the family's element id, kept under
// one fixed name and given out as decimal text, so id 42 reads as "42".
class CvStructureTypeData final : public IExternalData {
public:
    explicit CvStructureTypeData(ElementId familyId) : m_familyId(familyId) {}
    std::wstring GetTypeName() const override { return L"CvStructureTypeData"; }
    std::map<std::wstring, std::wstring> GetProperties() const override
    {
        return {{L"familyId", std::to_wstring(m_familyId.AsInt64())}};
    }
    OwnerPtr<IExternalData> Clone() const override { return NewOwner<CvStructureTypeData>(*this); }

private:
    ElementId m_familyId;
};

} // namespace

// False means only a null family: skipped types, or a family without types, still give true.
bool CvFamilyUtils::RegisterExternalDataToInstanceType(IFamily* family, bool replace)
{
    if (!family)
        return false;
    for (IInstanceType* type : family->GetInstanceTypes()) {
        IExternalDataComponent* component = type ? type->GetExternalDataComponent() : nullptr;
        // With replace false, a type that already has a record keeps it, whatever family id that
        // record holds.
        if (!component || (!replace && component->GetExternalData(L"CvStructureTypeData")))
            continue;
        component->RegisterExternalData(L"CvStructureTypeData", NewOwner<CvStructureTypeData>(family->GetElementId()));
    }
    return true;
}

} // namespace cv
