#include "qolt/DataStreamUtils.h"

#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <cstring>

namespace qolt {

namespace {

// Reads one number of the stream's type Wire into value; false, with value untouched, when the
// stream failed.
template <typename Wire, typename T>
bool ReadAs(QDataStream& in, T& value)
{
    Wire v = 0;
    in >> v;
    if (in.status() != QDataStream::Ok)
        return false;
    value = T(v);
    return true;
}

} // namespace

qint64 DataStreamUtils::RemainingBytes(QDataStream& in)
{
    QIODevice* device = in.device();
    return device ? device->bytesAvailable() : 0;
}

bool DataStreamUtils::CountFits(QDataStream& in, quint64 count, quint64 minBytesPerItem)
{
    const qint64 left = RemainingBytes(in);
    if (left < 0)
        return false;
    if (minBytesPerItem == 0)
        return true;
    return count <= quint64(left) / minBytesPerItem;
}

void DataStreamUtils::WriteString(QDataStream& out, const std::wstring& text)
{
    const QByteArray utf8 = QString::fromStdWString(text).toUtf8();
    out << quint32(utf8.size());
    out.writeRawData(utf8.constData(), utf8.size());
}

bool DataStreamUtils::ReadString(QDataStream& in, std::wstring& text)
{
    quint32 size = 0;
    in >> size;
    if (in.status() != QDataStream::Ok || !CountFits(in, size, 1))
        return false;
    QByteArray utf8(int(size), Qt::Uninitialized);
    if (in.readRawData(utf8.data(), int(size)) != int(size))
        return false;
    text = QString::fromUtf8(utf8).toStdWString();
    return true;
}

void DataStreamUtils::WriteBool(QDataStream& out, bool value)
{
    out << quint8(value ? 1 : 0);
}

bool DataStreamUtils::ReadBool(QDataStream& in, bool& value)
{
    quint8 v = 0;
    in >> v;
    if (in.status() != QDataStream::Ok || v > 1)
        return false;
    value = v == 1;
    return true;
}

void DataStreamUtils::WriteInt32(QDataStream& out, std::int32_t value)
{
    out << qint32(value);
}

bool DataStreamUtils::ReadInt32(QDataStream& in, std::int32_t& value)
{
    return ReadAs<qint32>(in, value);
}

void DataStreamUtils::WriteUInt16(QDataStream& out, std::uint16_t value)
{
    out << quint16(value);
}

bool DataStreamUtils::ReadUInt16(QDataStream& in, std::uint16_t& value)
{
    return ReadAs<quint16>(in, value);
}

void DataStreamUtils::WriteUInt32(QDataStream& out, std::uint32_t value)
{
    out << quint32(value);
}

bool DataStreamUtils::ReadUInt32(QDataStream& in, std::uint32_t& value)
{
    return ReadAs<quint32>(in, value);
}

void DataStreamUtils::WriteDouble(QDataStream& out, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out << bits;
}

bool DataStreamUtils::ReadDouble(QDataStream& in, double& value)
{
    quint64 bits = 0;
    in >> bits;
    if (in.status() != QDataStream::Ok)
        return false;
    std::memcpy(&value, &bits, sizeof bits);
    return true;
}

void DataStreamUtils::WriteVector3d(QDataStream& out, const Vector3d& value)
{
    WriteDouble(out, value.X());
    WriteDouble(out, value.Y());
    WriteDouble(out, value.Z());
}

bool DataStreamUtils::ReadVector3d(QDataStream& in, Vector3d& value)
{
    double x = 0, y = 0, z = 0;
    if (!ReadDouble(in, x) || !ReadDouble(in, y) || !ReadDouble(in, z))
        return false;
    value.Set(x, y, z);
    return true;
}

void DataStreamUtils::WriteElementId(QDataStream& out, const ElementId& id)
{
    out << qint64(id.AsInt64());
}

bool DataStreamUtils::ReadElementId(QDataStream& in, ElementId& id)
{
    return ReadAs<qint64>(in, id);
}

void DataStreamUtils::WriteGuid(QDataStream& out, const Guid& guid)
{
    out << quint32(guid.Data1) << quint16(guid.Data2) << quint16(guid.Data3);
    out.writeRawData(reinterpret_cast<const char*>(guid.Data4.data()), int(guid.Data4.size()));
}

bool DataStreamUtils::ReadGuid(QDataStream& in, Guid& guid)
{
    quint32 d1 = 0;
    quint16 d2 = 0, d3 = 0;
    in >> d1 >> d2 >> d3;
    Guid g;
    if (in.status() != QDataStream::Ok
        || in.readRawData(reinterpret_cast<char*>(g.Data4.data()), int(g.Data4.size())) != int(g.Data4.size()))
        return false;
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    guid = g;
    return true;
}

void DataStreamUtils::WriteUniIdentity(QDataStream& out, const UniIdentity& id)
{
    WriteGuid(out, id.GetGuid());
    WriteString(out, id.GetName());
}

bool DataStreamUtils::ReadUniIdentity(QDataStream& in, UniIdentity& id)
{
    Guid guid;
    std::wstring name;
    if (!ReadGuid(in, guid) || !ReadString(in, name))
        return false;
    id = UniIdentity(guid, name);
    return true;
}

} // namespace qolt
