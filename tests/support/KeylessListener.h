#pragma once
// A listener on 127.0.0.1 that holds no channel key: the kernel completes connections to it, it
// answers nothing, and afterwards the test reads every byte that senders left with it. It stands
// for whoever took over a port its owner gave up.

#include "LoopbackPort.h"

#include <QByteArray>

#include <cerrno>
#include <cstdint>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace corvid::test {

class KeylessListener {
public:
    std::uint16_t Port() const { return m_socket.Port(); }

    // Everything the connections made so far have sent (each read until its sender closed it, or
    // for a few seconds at most); they are closed on the way.
    QByteArray Received()
    {
        QByteArray all;
        for (;;) {
            const int connection = ::accept4(m_socket.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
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
    LoopbackPort m_socket{16, SOCK_NONBLOCK};
};

} // namespace corvid::test
