#pragma once
// A listener on 127.0.0.1 that holds no channel key: the kernel completes connections to it, it
// answers nothing, and afterwards the test reads every byte that senders left with it. It stands
// for whoever took over a port its owner gave up.

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace corvid::test {

class KeylessListener {
public:
    KeylessListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~KeylessListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    KeylessListener(const KeylessListener&) = delete;
    KeylessListener& operator=(const KeylessListener&) = delete;

    std::uint16_t Port() const { return m_port; }

    // Everything the connections made so far have sent (each read until its sender closed it, or
    // for a few seconds at most); they are closed on the way.
    QByteArray Received()
    {
        QByteArray all;
        for (;;) {
            const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                break;
            const timeval bound{5, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n > 0)
                    all.append(buffer, int(n));
                else if (!(n < 0 && errno == EINTR))
                    break;
            }
            ::close(connection);
        }
        return all;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace corvid::test
