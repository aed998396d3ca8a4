// The one check of the processor's vector features, for every loop that has a vector form.
#pragma once

namespace qolt::cpu {

enum class Feature { Avx2 };

// Whether this processor runs instructions of the feature.
bool ProcessorHas(Feature feature);

// Whether the vector loops that need the feature are taken: the processor has it, and the
// environment does not ask for the plain loops (CORVID_PLAIN_LOOPS=1, read once per process;
// the test suite runs the tests of vector loops both ways). The plain loops define the results,
// so the choice changes speed alone.
bool UseVectorLoops(Feature feature);

} // namespace qolt::cpu
