// The application's structural family queries.
#include "cv/CvStructureFamUtil.h"

#include "qolt/IFamily.h"
#include "qolt/IInstance.h"

using namespace qolt;

// Tells whether a family, or the family of an instance, came from a point family template; null at
// either step gives false.
bool CvStructureFamUtil::IsFromPonitFamilyTemplateCreated(const IFamily* family)
{
    return family && family->IsFromPointFamilyTemplate();
}

bool CvStructureFamUtil::IsFromPonitFamilyTemplateCreated(const IInstance* instance)
{
    return instance && IsFromPonitFamilyTemplateCreated(instance->GetFamily());
}
