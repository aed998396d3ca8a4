// A source that includes a header of the add-in's shared part and one of its in-place part. The
// in-place part's include path compiles it; compiled with the include path of the cross-process
// part, which does not link the in-place part, it must fail on that header and on nothing else.
#include "ComponentEditProjectState.h"
#include "InplaceEditProjectProcessEventHandler.h"

int AddinPartProbe()
{
    return static_cast<int>(sizeof(cv::InplaceEditProjectProcessEventHandler));
}
