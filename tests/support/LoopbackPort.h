#pragma once
// A TCP socket bound to a port of 127.0.0.1 for as long as the object lives. It is bound without
// address reuse, so no other socket can bind the port meanwhile, and no outgoing connection is
// given it as its own end.

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvid::test {

class LoopbackPort {
public:
    // listenBacklog 0: bound only, so that every connection to the port is refused at once.
    explicit LoopbackPort(int listenBacklog, int socketFlags = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || (listenBacklog > 0 && ::listen(m_fd, listenBacklog) != 0)
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    int Fd() const { return m_fd; }
    // 0 when no port could be had.
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// The port of a process that is gone: nothing listens on it, every connection is refused, and,
// unlike a port taken and given back, nothing else can take it and answer there while it is held.
class RefusingPort : public LoopbackPort {
public:
    RefusingPort() : LoopbackPort(0) {}
};

} // namespace corvid::test
