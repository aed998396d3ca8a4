// The content a second start of the family editor hands to the one that runs.
#include "EditorHandOverContent.h"

#include "qolt/DataStreamUtils.h"

#include <QDataStream>

// Carries a second start's request to the running editor as three values in a fixed order: a
// 16-bit port, then two 32-bit numbers. Reading must follow the same order as writing.
QOLT_REGISTER_NDB_CLASS(cv, EditorHandOverContent)

namespace cv {

void EditorHandOverContent::Serialize(QDataStream& out) const
{
    qolt::DataStreamUtils::WriteUInt16(out, m_readyReceiverPort);
    qolt::DataStreamUtils::WriteInt32(out, m_readyReceiverFunctionType);
    qolt::DataStreamUtils::WriteInt32(out, static_cast<std::int32_t>(m_windowRequest));
}

// Reads into locals first, so a short or invalid stream leaves the object unchanged.
bool EditorHandOverContent::Deserialize(QDataStream& in)
{
    std::uint16_t port = 0;
    std::int32_t functionType = 0;
    std::int32_t window = 0;
    if (!qolt::DataStreamUtils::ReadUInt16(in, port) || !qolt::DataStreamUtils::ReadInt32(in, functionType) ||
        !qolt::DataStreamUtils::ReadInt32(in, window))
        return false;
    // Checked before the cast: 3, for instance, is no WindowRequest and fails the read.
    if (window < 0 || window > static_cast<std::int32_t>(WindowRequest::Minimize))
        return false;
    m_readyReceiverPort = port;
    m_readyReceiverFunctionType = functionType;
    m_windowRequest = static_cast<WindowRequest>(window);
    return true;
}

} // namespace cv
