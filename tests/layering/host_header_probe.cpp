// A source that includes one platform header and one host implementation header. The host's
// own targets compile it; compiled with the add-in's include path it must fail, because the
// add-in sees platform/ and its own headers only.
#include "qolt/RpcTypes.h"
#include "channel/FrameHeader.h"

int HostHeaderProbe()
{
    return static_cast<int>(sizeof(qolt::channel::FrameHeader));
}
