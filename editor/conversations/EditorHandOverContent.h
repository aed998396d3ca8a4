// The content a second start of the family editor hands to the one that runs.
#pragma once
#include "qolt/NdbObject.h"

#include <cstdint>

namespace cv {

// What a second start of the family editor hands to the one that runs (function type 4,
// operation HandOverOperation) before it exits: whom to report Ready to and how the window
// was asked to come up. Only editors send and read it.
class EditorHandOverContent : public qolt::RpcSharedObject {
    QOLT_NDB_CLASS(EditorHandOverContent)
public:
    // An operation number of function type 4 that the project never uses.
    static constexpr std::int32_t HandOverOperation = 16;

    enum class WindowRequest : std::int32_t { Show = 0, Hide = 1, Minimize = 2 };

    std::uint16_t GetReadyReceiverPort() const { return m_readyReceiverPort; }
    void SetReadyReceiverPort(std::uint16_t port) { m_readyReceiverPort = port; }
    std::int32_t GetReadyReceiverFunctionType() const { return m_readyReceiverFunctionType; }
    void SetReadyReceiverFunctionType(std::int32_t type) { m_readyReceiverFunctionType = type; }
    WindowRequest GetWindowRequest() const { return m_windowRequest; }
    void SetWindowRequest(WindowRequest request) { m_windowRequest = request; }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    std::uint16_t m_readyReceiverPort = 0;
    std::int32_t m_readyReceiverFunctionType = 0;
    WindowRequest m_windowRequest = WindowRequest::Show;
};

} // namespace cv
