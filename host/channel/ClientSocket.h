// The sending side's plain socket steps: connecting to a local port, waiting on the socket,
// writing a frame whole and reading the answer to a key proof, each within a deadline.
#pragma once
#include "channel/FrameEncoder.h"
#include "channel/FrameHeader.h"
#include "channel/FrameSeal.h"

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

// Writes a frame with kFlagTrailer sealed with seal: header and payload at once while the helper
// thread MACs the payload, then the trailer.
bool writeTrailedFrame(int fd, const FrameSeal& seal, const FrameFields& fields, const QByteArray& payload,
                       const QDeadlineTimer& deadline, QString* errorText);

// The same for the content, of size bytes as FrameEncoder::MeasureContent counted them,
// serialised straight into the frame: each piece goes to the trailer's MAC and onto the wire as
// far as the socket takes it while the rest is serialised, so that serialising, the MAC, the
// transfer and the receiver's MAC run at the same time. A content that writes other than size
// bytes fails, leaving a frame cut short: the connection must be closed (its receiver drops
// what it got of the frame). The frame's buffer is kept per thread for the next one.
bool writeStreamedFrame(int fd, const FrameSeal& seal, const FrameFields& fields, const NdbObject& content,
                        qint64 size, const QDeadlineTimer& deadline, QString* errorText);

// Reads the answer to the challenge: nothing follows it before this side confirms.
bool readProofAnswer(int fd, const QByteArray& key, const QDeadlineTimer& deadline, FrameHeader& header,
                     QByteArray& payload, QString* errorText);

} // namespace qolt::channel
