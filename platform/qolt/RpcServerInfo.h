// qolt::RpcServerInfo: a server's listening port.
#pragma once
#include "qolt/NdbObject.h"
#include <cstdint>

namespace qolt {

// A server's listening port: the content of Ready and the heartbeat's answer.
class RpcServerInfo : public RpcSharedObject {
    QOLT_NDB_CLASS(RpcServerInfo)
public:
    RpcServerInfo() = default;
    explicit RpcServerInfo(std::uint16_t port) : m_port(port) {}

    std::uint16_t GetPort() const { return m_port; }
    void SetPort(std::uint16_t port) { m_port = port; }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    std::uint16_t m_port = 0;
};

} // namespace qolt
