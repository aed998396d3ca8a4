// The registry of content classes: names, factories and QueryObject.
#include "qolt/NdbObject.h"

#include <QMutex>
#include <map>

namespace qolt {

namespace {
// Keeps one process-wide map from class names to factories, guarded by a single mutex: Register
// fills it, Create looks a factory up and runs it.
struct RegistryData {
    QMutex mutex;
    std::map<std::wstring, NdbClassRegistry::Factory> factories;
};
RegistryData& data()
{
    static RegistryData d;
    return d;
}
} // namespace

NdbClassRegistry& NdbClassRegistry::Instance()
{
    static NdbClassRegistry registry;
    return registry;
}

bool NdbClassRegistry::Register(const std::wstring& name, Factory factory)
{
    QMutexLocker lock(&data().mutex);
    // The first registration of a name wins; a second one returns false and leaves the factory in
    // place.
    return data().factories.emplace(name, std::move(factory)).second;
}

OwnerPtr<NdbObject> NdbClassRegistry::Create(const std::wstring& name) const
{
    Factory f;
    {
        QMutexLocker lock(&data().mutex);
        auto it = data().factories.find(name);
        if (it == data().factories.end())
            return nullptr;
        // Copied so that it runs after the lock is released: a factory that itself uses the
        // registry would otherwise deadlock on the non-recursive mutex.
        f = it->second;
    }
    return f();
}

bool NdbClassRegistry::IsKnown(const std::wstring& name) const
{
    QMutexLocker lock(&data().mutex);
    return data().factories.count(name) != 0;
}

std::vector<std::wstring> NdbClassRegistry::Names() const
{
    QMutexLocker lock(&data().mutex);
    std::vector<std::wstring> names;
    for (const auto& kv : data().factories)
        names.push_back(kv.first);
    return names;
}

} // namespace qolt
