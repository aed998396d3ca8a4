// The sending side's plain socket steps: connecting to a local port, waiting on the socket,
// writing a frame whole and reading the answer to a key proof, each within a deadline.
#pragma once
#include "channel/FrameHeader.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <cstdint>

namespace qolt::channel {

// The milliseconds left before the deadline, never below 0.
int remaining(const QDeadlineTimer& deadline);

// Sets *errorText (when given) to why; false.
bool fail(QString* errorText, const QString& why);

// Waits until the socket is ready for events (POLLIN or POLLOUT) or the deadline passes.
// 1: ready, 0: the wait ran out, -1: error in errno.
int waitReady(int fd, short events, const QDeadlineTimer& deadline);

// A non-blocking socket connected to 127.0.0.1:port, or -1 with errorText.
int connectTo(std::uint16_t port, const QDeadlineTimer& deadline, QString* errorText);

// Writes the header and the payload, one system call while the socket takes them.
bool writeAll(int fd, const QByteArray& head, const QByteArray& payload, const QDeadlineTimer& deadline,
              QString* errorText);

// Reads the answer to the challenge: nothing follows it before this side confirms.
bool readProofAnswer(int fd, const QByteArray& key, const QDeadlineTimer& deadline, FrameHeader& header,
                     QByteArray& payload, QString* errorText);

} // namespace qolt::channel
