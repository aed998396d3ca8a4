// A source that includes a header the model shares with the libraries that link it, and one of
// the model's private headers. The model compiles it; compiled with the include path of the UI
// library, which links the model, it must fail on the private header and on nothing else.
#include "model/FamilyLoadEvents.h"
#include "model/ElementState.h"

int HostLibraryProbe()
{
    return static_cast<int>(sizeof(qolt::model_detail::ModelShapeHolder));
}
