#pragma once
#include "qolt/NdbObject.h"

#include <QByteArray>
#include <string>

namespace corvid::test {

// A content class of the tests only: a label and a block of bytes, which can be made as large
// as a test needs without building a real model.
class BlobContent : public qolt::RpcSharedObject {
    QOLT_NDB_CLASS(BlobContent)
public:
    BlobContent() = default;
    BlobContent(const std::wstring& label, QByteArray data) : m_label(label), m_data(std::move(data)) {}

    const std::wstring& GetLabel() const { return m_label; }
    const QByteArray& GetData() const { return m_data; }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    std::wstring m_label;
    QByteArray m_data;
};

// A content that writes its bytes as BlobContent does the first time it is serialised, and
// shift bytes more (or fewer) every later time: a content whose size changes between being
// measured and being written.
class ShiftingContent : public qolt::RpcSharedObject {
    QOLT_NDB_CLASS(ShiftingContent)
public:
    ShiftingContent() = default;
    ShiftingContent(const std::wstring& label, QByteArray data, int shift)
        : m_label(label), m_data(std::move(data)), m_shift(shift)
    {
    }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    std::wstring m_label;
    QByteArray m_data;
    int m_shift = 0;
    mutable int m_serialised = 0;
};

// size bytes of a pattern that depends on seed and position, so that a lost, doubled or
// shifted piece shows.
QByteArray PatternBytes(qint64 size, quint32 seed);

} // namespace corvid::test
