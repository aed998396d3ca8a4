#include "qolt/UniIdentity.h"

namespace qolt {

const UniIdentity& UniIdentity::InvalidUid()
{
    static const UniIdentity invalid;
    return invalid;
}

} // namespace qolt
