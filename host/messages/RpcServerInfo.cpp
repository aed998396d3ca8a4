// qolt::RpcServerInfo: a server's identity and port, and the list of open projects.
#include "qolt/RpcServerInfo.h"

#include <QDataStream>

QOLT_REGISTER_NDB_CLASS(qolt, RpcServerInfo)

namespace qolt {

void RpcServerInfo::Serialize(QDataStream& out) const
{
    out << quint16(m_port);
}

bool RpcServerInfo::Deserialize(QDataStream& in)
{
    quint16 port = 0;
    in >> port;
    if (in.status() != QDataStream::Ok)
        return false;
    m_port = port;
    return true;
}

} // namespace qolt
