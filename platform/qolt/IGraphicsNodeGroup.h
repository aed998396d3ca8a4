// qolt::IGraphicsNodeGroup: a plain group of graphics nodes.
#pragma once
#include "qolt/IGraphicsGroupBase.h"

namespace qolt {

// A plain group of nodes inside an element shape. Its box is the box of its children.
class IGraphicsNodeGroup : public IGraphicsGroupBase {
public:
    static OwnerPtr<IGraphicsNodeGroup> Create();
};

} // namespace qolt
