// qolt::IProcessServerEventHandle: the handler of one function type's messages.
#pragma once
#include "qolt/NdbObject.h"
#include "qolt/RpcTypes.h"

namespace qolt {

// Receives the messages of one function type. Called on the GUI thread. The handler owns the
// message; an empty owner means the message carried no content. (A frame naming a class this
// process does not know never reaches a handler: the channel drops it with a debug warning.)
class IProcessServerEventHandle {
public:
    virtual ~IProcessServerEventHandle() = default;
    virtual void On(OperationType operationType, OwnerPtr<NdbObject> message) = 0;
};

} // namespace qolt
