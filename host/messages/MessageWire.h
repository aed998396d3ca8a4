// The field-by-field reading and writing the message classes share.
#pragma once
// Field-by-field reading and writing of the message classes; private to qolt_messages.
// A Reader stops at the first failed field and stays failed, so a decoder can read all its
// fields into locals and commit them only when Ok() holds.
#include "qolt/DataStreamUtils.h"
#include "qolt/OwnerPtr.h"

#include <QDataStream>
#include <map>
#include <string>
#include <vector>

namespace qolt::messages_detail {

class Writer {
public:
    explicit Writer(QDataStream& out) : m_out(out) {}
    Writer& operator<<(const std::wstring& v) { DataStreamUtils::WriteString(m_out, v); return *this; }
    Writer& operator<<(const Vector3d& v) { DataStreamUtils::WriteVector3d(m_out, v); return *this; }
    Writer& operator<<(const ElementId& v) { DataStreamUtils::WriteElementId(m_out, v); return *this; }
    Writer& operator<<(const UniIdentity& v) { DataStreamUtils::WriteUniIdentity(m_out, v); return *this; }
    Writer& operator<<(double v) { DataStreamUtils::WriteDouble(m_out, v); return *this; }
    Writer& operator<<(std::int32_t v) { DataStreamUtils::WriteInt32(m_out, v); return *this; }
    Writer& operator<<(std::uint16_t v) { DataStreamUtils::WriteUInt16(m_out, v); return *this; }
    Writer& operator<<(std::uint32_t v) { DataStreamUtils::WriteUInt32(m_out, v); return *this; }
    Writer& operator<<(bool v) { DataStreamUtils::WriteBool(m_out, v); return *this; }
    // quint32 count, then key and value per entry in ascending key order.
    Writer& operator<<(const std::map<std::wstring, std::wstring>& map)
    {
        *this << std::uint32_t(map.size());
        for (const auto& kv : map)
            *this << kv.first << kv.second;
        return *this;
    }
    // A list of contents that may be absent: quint32 count, then per entry a presence flag and,
    // when present, the content's own fields.
    template <typename T>
    Writer& operator<<(const std::vector<OwnerPtr<T>>& list)
    {
        *this << std::uint32_t(list.size());
        for (const auto& item : list) {
            *this << bool(item);
            if (item)
                item->Serialize(m_out);
        }
        return *this;
    }
    QDataStream& Stream() { return m_out; }

private:
    QDataStream& m_out;
};

class Reader {
public:
    explicit Reader(QDataStream& in) : m_in(in) {}
    Reader& operator>>(std::wstring& v) { if (m_ok) m_ok = DataStreamUtils::ReadString(m_in, v); return *this; }
    Reader& operator>>(Vector3d& v) { if (m_ok) m_ok = DataStreamUtils::ReadVector3d(m_in, v); return *this; }
    Reader& operator>>(ElementId& v) { if (m_ok) m_ok = DataStreamUtils::ReadElementId(m_in, v); return *this; }
    Reader& operator>>(UniIdentity& v) { if (m_ok) m_ok = DataStreamUtils::ReadUniIdentity(m_in, v); return *this; }
    Reader& operator>>(double& v) { if (m_ok) m_ok = DataStreamUtils::ReadDouble(m_in, v); return *this; }
    Reader& operator>>(std::int32_t& v) { if (m_ok) m_ok = DataStreamUtils::ReadInt32(m_in, v); return *this; }
    Reader& operator>>(std::uint16_t& v) { if (m_ok) m_ok = DataStreamUtils::ReadUInt16(m_in, v); return *this; }
    Reader& operator>>(std::uint32_t& v) { if (m_ok) m_ok = DataStreamUtils::ReadUInt32(m_in, v); return *this; }
    Reader& operator>>(bool& v) { if (m_ok) m_ok = DataStreamUtils::ReadBool(m_in, v); return *this; }
    // Keys must come strictly ascending: a repeated key would silently lose an entry.
    Reader& operator>>(std::map<std::wstring, std::wstring>& map)
    {
        std::uint32_t count = 0;
        if (!(*this >> count).Ok())
            return *this;
        // Two empty strings at least per entry.
        if (!Step(DataStreamUtils::CountFits(m_in, count, 8)).Ok())
            return *this;
        std::map<std::wstring, std::wstring> result;
        for (std::uint32_t i = 0; i < count && Ok(); ++i) {
            std::wstring key, value;
            if (!(*this >> key >> value).Ok())
                break;
            if (!result.empty() && !(result.rbegin()->first < key)) {
                m_ok = false;
                break;
            }
            result.emplace_hint(result.end(), std::move(key), std::move(value));
        }
        if (Ok())
            map.swap(result);
        return *this;
    }
    // The list Writer writes; it grows with what really arrives (the count alone reserves
    // nothing, beyond the presence flag each entry must have).
    template <typename T>
    Reader& operator>>(std::vector<OwnerPtr<T>>& list)
    {
        std::uint32_t count = 0;
        if (!Count(count, 1).Ok())
            return *this;
        std::vector<OwnerPtr<T>> result;
        for (std::uint32_t i = 0; i < count; ++i) {
            bool present = false;
            if (!(*this >> present).Ok())
                return *this;
            if (!present) {
                result.emplace_back();
                continue;
            }
            auto item = NewOwner<T>();
            if (!Step(item->Deserialize(m_in)).Ok())
                return *this;
            result.push_back(std::move(item));
        }
        list.swap(result);
        return *this;
    }
    // A count of items of at least minBytesPerItem bytes each that fits in what is left.
    Reader& Count(std::uint32_t& count, quint64 minBytesPerItem)
    {
        if ((*this >> count).Ok())
            Step(DataStreamUtils::CountFits(m_in, count, minBytesPerItem));
        return *this;
    }
    Reader& Step(bool ok)
    {
        m_ok = m_ok && ok;
        return *this;
    }
    bool Ok() const { return m_ok; }
    QDataStream& Stream() { return m_in; }

private:
    QDataStream& m_in;
    bool m_ok = true;
};

} // namespace qolt::messages_detail
