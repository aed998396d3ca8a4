// The one check of the processor's vector features, and the switch that forces the plain loops.
#include "core/CpuFeatures.h"

#include <QtGlobal>

namespace qolt::cpu {

bool ProcessorHas(Feature feature)
{
#if defined(__x86_64__) && defined(__GNUC__)
    switch (feature) {
    case Feature::Avx2: {
        static const bool has = __builtin_cpu_supports("avx2");
        return has;
    }
    }
#endif
    (void)feature;
    return false;
}

bool UseVectorLoops(Feature feature)
{
    static const bool plainOnly = qEnvironmentVariableIntValue("CORVID_PLAIN_LOOPS") == 1;
    return !plainOnly && ProcessorHas(feature);
}

} // namespace qolt::cpu
