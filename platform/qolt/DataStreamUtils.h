// qolt::DataStreamUtils: the checked primitives of the channel's payloads.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/Guid.h"
#include "qolt/UniIdentity.h"
#include "qolt/Vector3d.h"

#include <QtGlobal>
#include <cstdint>
#include <string>

class QDataStream;

namespace qolt {

// Primitives of the channel's payloads. Writers never fail (the stream status tells); readers
// return false on a short or invalid read and never trust a length beyond the bytes left in
// the stream's device, so nothing large is allocated for a lying count. Doubles travel as their
// IEEE bits in a quint64, so the stream's floating-point precision does not matter.
class DataStreamUtils {
public:
    // Bytes left to read in the stream's device; 0 without a device.
    static qint64 RemainingBytes(QDataStream& in);
    // True when count items of at least minBytesPerItem bytes each can still be in the stream.
    static bool CountFits(QDataStream& in, quint64 count, quint64 minBytesPerItem);

    // quint32 byte count, then UTF-8.
    static void WriteString(QDataStream& out, const std::wstring& text);
    static bool ReadString(QDataStream& in, std::wstring& text);

    // quint8 0 or 1; any other byte is rejected.
    static void WriteBool(QDataStream& out, bool value);
    static bool ReadBool(QDataStream& in, bool& value);

    static void WriteInt32(QDataStream& out, std::int32_t value);
    static bool ReadInt32(QDataStream& in, std::int32_t& value);
    static void WriteUInt16(QDataStream& out, std::uint16_t value);
    static bool ReadUInt16(QDataStream& in, std::uint16_t& value);
    static void WriteUInt32(QDataStream& out, std::uint32_t value);
    static bool ReadUInt32(QDataStream& in, std::uint32_t& value);

    static void WriteDouble(QDataStream& out, double value);
    static bool ReadDouble(QDataStream& in, double& value);
    static void WriteVector3d(QDataStream& out, const Vector3d& value);
    static bool ReadVector3d(QDataStream& in, Vector3d& value);

    // qint64.
    static void WriteElementId(QDataStream& out, const ElementId& id);
    static bool ReadElementId(QDataStream& in, ElementId& id);

    // 16 bytes in Data1..Data4 order, big-endian fields.
    static void WriteGuid(QDataStream& out, const Guid& guid);
    static bool ReadGuid(QDataStream& in, Guid& guid);
    // GUID, then name.
    static void WriteUniIdentity(QDataStream& out, const UniIdentity& id);
    static bool ReadUniIdentity(QDataStream& in, UniIdentity& id);
};

} // namespace qolt
