// The application's structural family queries.
#pragma once

namespace qolt {
class IFamily;
class IInstance;
}

// Structural family queries of the application (global namespace, as the application has it).
class CvStructureFamUtil {
public:
    // True when the instance's family was made from the point-family template (its file says
    // so). False for a null instance or one without a family.
    static bool IsFromPonitFamilyTemplateCreated(const qolt::IInstance* instance);
    static bool IsFromPonitFamilyTemplateCreated(const qolt::IFamily* family);
};
