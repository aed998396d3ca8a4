// cv::StructureInstanceLevelUtils: an instance's storey level.
#pragma once
#include "qolt/ElementId.h"

namespace qolt {
class IInstance;
class ILevel;
}

namespace cv {

class StructureInstanceLevelUtils {
public:
    // The instance's storey level (its owner element's id); InvalidID for a null instance or none.
    static qolt::ElementId GetInstanceStoreyLevelId(const qolt::IInstance* instance);
    // Puts the instance on the storey level. False for a null instance, a null level or a level
    // of another document.
    static bool CreateInstanceStoreyLevel(qolt::IInstance* instance, const qolt::ILevel* level);
};

} // namespace cv
