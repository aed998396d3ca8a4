// cv::StructureInstanceLevelUtils: an instance's storey level.
#include "cv/StructureInstanceLevelUtils.h"

#include "Elements.h"

using namespace qolt;
using namespace qolt::model_detail;

namespace cv {

ElementId StructureInstanceLevelUtils::GetInstanceStoreyLevelId(const IInstance* instance)
{
    return instance ? instance->GetStoreyLevelId() : ElementId::InvalidID;
}

bool StructureInstanceLevelUtils::CreateInstanceStoreyLevel(IInstance* instance, const ILevel* level)
{
    // The level must belong to the instance's document, because only its id is stored.
    if (!instance || !level || !level->GetOwnerElement() || level->GetOwnerElement()->GetDocument() != instance->GetDocument())
        return false;
    instance->SetStoreyLevelId(level->GetOwnerElement()->GetElementId());
    return true;
}

} // namespace cv
