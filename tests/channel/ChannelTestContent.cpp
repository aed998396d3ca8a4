/*
 * Gives the channel tests two contents that share one wire form (a label, a 64-bit byte count,
 * then the raw bytes) and repeatable data to fill them. ShiftingContent passes both directions
 * through a temporary BlobContent, so the two forms cannot drift apart.
 */
#include "ChannelTestContent.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

QOLT_REGISTER_NDB_CLASS(corvid::test, BlobContent)
QOLT_REGISTER_NDB_CLASS(corvid::test, ShiftingContent)

namespace corvid::test {

void BlobContent::Serialize(QDataStream& out) const
{
    const QString label = QString::fromStdWString(m_label);
    out << label << quint64(m_data.size());
    out.writeRawData(m_data.constData(), m_data.size());
}

bool BlobContent::Deserialize(QDataStream& in)
{
    QString label;
    quint64 size = 0;
    in >> label >> size;
    // The count is checked before the allocation, so a corrupt one cannot ask for a huge buffer.
    if (in.status() != QDataStream::Ok || !in.device() || size > quint64(in.device()->bytesAvailable()))
        return false;
    QByteArray data(int(size), Qt::Uninitialized);
    if (in.readRawData(data.data(), int(size)) != int(size))
        return false;
    m_label = label.toStdWString();
    m_data = std::move(data);
    return true;
}

void ShiftingContent::Serialize(QDataStream& out) const
{
    // With 10 bytes and a shift of 3, the first call writes 10 bytes and later ones 13; a shift of
    // -3 makes them 7.
    const int size = m_serialised++ == 0 ? m_data.size() : std::max(0, m_data.size() + m_shift);
    const QByteArray data = size <= m_data.size() ? m_data.left(size) : m_data + QByteArray(size - m_data.size(), 's');
    BlobContent(m_label, data).Serialize(out);
}

bool ShiftingContent::Deserialize(QDataStream& in)
{
    BlobContent read;
    if (!read.Deserialize(in))
        return false;
    m_label = read.GetLabel();
    m_data = read.GetData();
    return true;
}

QByteArray PatternBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    // The + 1 keeps seed 0 from starting the xorshift at 0, where it would stay.
    quint32 x = seed * 2654435761u + 1u;
    auto* words = reinterpret_cast<quint32*>(bytes.data());
    const qint64 count = size / 4;
    for (qint64 i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        words[i] = x + quint32(i);
    }
    for (qint64 i = count * 4; i < size; ++i)
        bytes[int(i)] = char(i ^ seed);
    return bytes;
}

} // namespace corvid::test
