// What the channel's plain sockets share: the loopback address and system error texts.
#pragma once
// Small pieces the channel's plain sockets share: the loopback address and the text of a system error.

#include <QString>

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>

namespace qolt::channel {

// 127.0.0.1:port. The channel only ever listens on and connects to loopback: it is for processes
// of this user on this machine.
inline sockaddr_in LoopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace qolt::channel
