// The loader of corvid's add-ins: dlopen, InitializeAddin, and at exit UnInitializeAddin.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace corvid {

// Loads every add-in library of a folder with dlopen, calls its InitializeAddin, and at
// Unload calls UnInitializeAddin and closes the libraries in the reverse order.
class AddinLoader {
public:
    struct Addin {
        QString path;
        void* handle = nullptr;
        bool initialized = false;
    };

    ~AddinLoader();

    // Libraries named lib*.so in the folder; an error text for each one that failed.
    int LoadFolder(const QString& folder, QStringList* errors);
    bool Load(const QString& path, QString* error);
    void UnloadAll();

    const std::vector<Addin>& Addins() const { return m_addins; }

private:
    std::vector<Addin> m_addins;
};

} // namespace corvid
