// Messages to a peer on the connection that peer opened to this process's server.
#pragma once
#include "channel/FrameEncoder.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qolt::channel {

// Writes the message on a connection that the peer listening on port opened to this process's
// server and reads with its event loop (its key proof said so), when there is one and the caller
// runs on the server's thread; *tried says whether there was one. False with why when that
// write failed (the connection is then closed, and the caller sends on a connection of its own).
bool SendOnPeersConnection(std::uint16_t port, const FrameFields& fields, const QByteArray& payload, int timeoutMs,
                           bool* tried, QString* why);
// The same for a content with a trailer serialised onto the wire as it goes
// (Connector::SendContentNow).
bool SendContentOnPeersConnection(std::uint16_t port, const FrameFields& fields, const NdbObject& content,
                                  qint64 size, int timeoutMs, bool* tried, QString* why);

} // namespace qolt::channel
