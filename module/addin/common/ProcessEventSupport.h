// What the two message handlers share: handing a message to the step of its operation, and the
// server information a Ready message carries.
#pragma once
#include "qolt/DebugMessageMgr.h"
#include "qolt/NdbObject.h"
#include "qolt/OwnerPtr.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/RpcTypes.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace cv {

// One operation a handler takes, and its step.
template <typename Handler>
struct OperationStep {
    qolt::OperationType operation;
    void (Handler::*step)(qolt::OwnerPtr<qolt::NdbObject> content);
};

// Hands the content to the handler's step for the operation; an operation without one is
// reported ("未识别类型：<n>") and the content dropped.
template <typename Handler>
void DispatchOperation(Handler& handler, qolt::OperationType operation, qolt::OwnerPtr<qolt::NdbObject> content,
                       std::initializer_list<OperationStep<Handler>> steps)
{
    for (const OperationStep<Handler>& s : steps) {
        if (s.operation == operation) {
            (handler.*s.step)(std::move(content));
            return;
        }
    }
    QOLT_DEBUG_WARN(L"未识别类型：" + std::to_wstring(static_cast<int>(operation)));
}

// The server information of a Ready message; null, with the debug warning "pContent为空", when
// the content is of another class or missing.
inline const qolt::RpcServerInfo* ReadyServerInfo(const qolt::OwnerPtr<qolt::NdbObject>& content)
{
    const qolt::RpcServerInfo* pContent = content ? content->QueryObject(qolt::RpcServerInfo::ClassType()) : nullptr;
    QOLT_CHECK(pContent, L"pContent为空", return nullptr);
    return pContent;
}

} // namespace cv
