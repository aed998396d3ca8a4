// Loading and unloading the add-ins of corvid's add-in folder.
#include "AddinLoader.h"

#include "qolt/IJournalClient.h"

#include <QDir>
#include <dlfcn.h>

namespace corvid {

AddinLoader::~AddinLoader()
{
    UnloadAll();
}

int AddinLoader::LoadFolder(const QString& folder, QStringList* errors)
{
    int loaded = 0;
    const QDir dir(folder);
    // The libraries "lib*.so" (in any case, as QDir's name filters take them), picked out by hand:
    // a name filter would compile a pattern at every start.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (!name.startsWith(QLatin1String("lib"), Qt::CaseInsensitive) || !name.endsWith(QLatin1String(".so"), Qt::CaseInsensitive))
            continue;
        QString error;
        if (Load(dir.absoluteFilePath(name), &error))
            ++loaded;
        else if (errors)
            errors->append(error);
    }
    return loaded;
}

bool AddinLoader::Load(const QString& path, QString* error)
{
    // RTLD_LOCAL keeps each add-in's symbols to itself; the platform libraries are shared
    // through the host's own dependencies.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = QStringLiteral("cannot load %1: %2").arg(path, QString::fromLocal8Bit(::dlerror()));
        return false;
    }
    Addin addin{path, handle, false};
    using InitFn = bool (*)();
    auto init = reinterpret_cast<InitFn>(::dlsym(handle, "InitializeAddin"));
    if (!init) {
        if (error)
            *error = QStringLiteral("%1 has no InitializeAddin").arg(path);
        ::dlclose(handle);
        return false;
    }
    addin.initialized = init();
    if (!addin.initialized && error)
        *error = QStringLiteral("InitializeAddin of %1 returned false").arg(path);
    m_addins.push_back(addin);
    return true;
}

void AddinLoader::UnloadAll()
{
    while (!m_addins.empty()) {
        Addin addin = m_addins.back();
        m_addins.pop_back();
        using UninitFn = void (*)();
        if (auto uninit = reinterpret_cast<UninitFn>(::dlsym(addin.handle, "UnInitializeAddin")))
            uninit();
        // A journal sender an add-in handed over is code of that add-in: it goes before the
        // library does, whatever the add-in left behind.
        if (qolt::IJournalClient* journal = qolt::IJournalClient::Get())
            journal->SetChildMessageSender(qolt::OwnerPtr<qolt::IJournalMessageSender>());
        ::dlclose(addin.handle);
    }
}

} // namespace corvid
