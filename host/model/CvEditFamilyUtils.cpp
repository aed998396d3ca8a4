// cv::CvEditFamilyUtils: the categories that may be edited in place.
#include "cv/CvEditFamilyUtils.h"

#include "Elements.h"

#include "qolt/IApplication.h"

using namespace qolt;
using namespace qolt::model_detail;

namespace cv {

// Answers whether a family is visible for editing and whether a category may be edited in place,
// the latter from one process-wide set of registered categories first and then from the in-place
// families of the application's documents.
bool CvEditFamilyUtils::IsVisibleEditFamily(const IFamily* family) { return family && family->IsVisibleForEdit(); }

CvEditFamilySupport* CvEditFamilySupport::Get()
{
    static CvEditFamilySupport support;
    return &support;
}

bool CvEditFamilySupport::FindInplaceEditCategory(const UniIdentity& category) const
{
    if (!category.IsValid())
        return false;
    if (m_registered.count(category))
        return true;
    IApplication* app = IApplication::Get();
    // With no application the list is empty and the answer is false.
    for (IDocument* doc : app ? app->GetDocuments() : std::vector<IDocument*>()) {
        for (IFamily* family : IFamily::GetAllFamilies(doc)) {
            if (family->IsInplace() && family->GetInplaceCategory() == category)
                return true;
        }
    }
    return false;
}

void CvEditFamilySupport::RegisterInplaceEditCategory(const UniIdentity& category) { m_registered.insert(category); }
// A category taken out here is still found while a document holds an in-place family of it.
void CvEditFamilySupport::UnregisterInplaceEditCategory(const UniIdentity& category) { m_registered.erase(category); }

} // namespace cv
