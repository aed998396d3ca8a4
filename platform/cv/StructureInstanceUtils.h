// cv::StructureInstanceUtils: an instance's volume and output parameters.
#pragma once
#include "qolt/UniIdentity.h"

namespace qolt {
class IInstance;
}

namespace cv {

class StructureInstanceUtils {
public:
    // The volume enclosed by the instance's graphics (closed triangle meshes, shared geometry
    // followed through references), in cubic project units; 0 for a null instance or no graphics.
    static double GetInstanceVolume(const qolt::IInstance* instance);
    // Writes an output (read-only) double parameter, which SetParameter refuses. False when the
    // instance is null or has no double parameter of that identity.
    static bool SetInstanceOutputParamValueByParamUid(qolt::IInstance* instance, double value,
                                                      const qolt::UniIdentity& parameterUid);
};

} // namespace cv
