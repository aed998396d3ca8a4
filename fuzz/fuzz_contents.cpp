// Decodes hostile bytes as a content class of the channel: the first byte picks the class, the
// rest is its payload. Whatever decodes must also encode again.
#include "ContentClasses.h"

#include "qolt/NdbObject.h"

#include <QByteArray>
#include <QDataStream>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const wchar_t* name = corvid::fuzz::kContentClasses[data[0] % corvid::fuzz::kContentClassCount];
    qolt::OwnerPtr<qolt::NdbObject> object = qolt::NdbClassRegistry::Instance().Create(name);
    if (!object)
        __builtin_trap(); // a listed class that is not registered is a build fault
    const QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QDataStream in(payload);
    if (object->Deserialize(in)) {
        QByteArray again;
        QDataStream out(&again, QIODevice::WriteOnly);
        object->Serialize(out);
    }
    return 0;
}
