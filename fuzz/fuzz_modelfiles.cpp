// The modeller's file readers under hostile bytes. Every input is read three ways:
//   - as it stands, written to a file and read as a family file and opened as a document, which
//     reaches the envelope checks (truncation, format, version, checksum);
//   - as the body of a well-formed family envelope (checksum computed here), so that the family
//     body decoder is reached behind the checksum;
//   - as the body of a well-formed project envelope, for the streaming project body decoder and
//     every element kind's loader.
// A read that fails must say why and leave its output alone; one that succeeds must give data the
// writer can write again and the reader read back to the same document.
#include "qolt/FamilyFileData.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/RuntimeFolder.h"

#include <QByteArray>
#include <QCborStreamWriter>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace qolt;

namespace {

[[noreturn]] void Fault(const char* what, const std::wstring& detail = std::wstring())
{
    std::fprintf(stderr, "fuzz_modelfiles: %s %s\n", what, QString::fromStdWString(detail).toUtf8().constData());
    std::abort();
}

// A private folder under the runtime folder, made once per process.
const QString& WorkDir()
{
    static const QString dir = [] {
        QString error;
        const QString root = RuntimeFolder::Path(&error);
        if (root.isEmpty())
            Fault("runtime folder refused:", error.toStdWString());
        const QString d = root + QStringLiteral("/fuzz-modelfiles-%1").arg(QCoreApplication::applicationPid());
        if (!RuntimeFolder::EnsurePrivateDir(d, &error))
            Fault("cannot make the work folder:", error.toStdWString());
        return d;
    }();
    return dir;
}

std::wstring WriteInput(const QString& name, const QByteArray& bytes)
{
    const QString path = WorkDir() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fault("cannot write the input file");
    return path.toStdWString();
}

// The writer's envelope around any body.
QByteArray Envelope(const char* format, const QByteArray& content)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    writer.startMap(4);
    writer.append(QLatin1String("format"));
    writer.append(QLatin1String(format));
    writer.append(QLatin1String("version"));
    writer.append(qint64(1));
    writer.append(QLatin1String("sha256"));
    writer.append(QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    writer.append(QLatin1String("content"));
    writer.append(content);
    writer.endMap();
    return bytes;
}

// A FamilyFileData that a failed read must leave as it is.
bool IsUntouched(const FamilyFileData& data)
{
    return data.instanceTypes.size() == 1 && data.instanceTypes[0].name == L"未改动" && !data.shape
        && data.styles.empty() && data.visibleForEdit && !data.isInplace;
}

void ReadFamily(const std::wstring& path)
{
    FamilyFileData data;
    data.instanceTypes.push_back({L"未改动", {}});
    std::wstring error;
    if (!FamilyFile::Read(path, data, &error)) {
        if (error.empty())
            Fault("family read failed without an error text");
        if (!IsUntouched(data))
            Fault("a failed family read changed its output");
        return;
    }
    // What was read is written and read back unchanged.
    const std::wstring copy = (WorkDir() + QStringLiteral("/again.cvfam")).toStdWString();
    if (!FamilyFile::Write(copy, data, &error))
        Fault("a family that was read cannot be written:", error);
    FamilyFileData again;
    if (!FamilyFile::Read(copy, again, &error))
        Fault("a family written from a read one does not read back:", error);
    if (!(again.instanceTypes == data.instanceTypes) || again.category != data.category)
        Fault("a family changed on its way through a file");

    // Loaded into a project, it either loads or leaves the project as it was.
    IApplication* app = IApplication::Get();
    IDocument* project = app->NewDocument(DocumentKind::Project);
    const std::string before = project->GetDocumentHash();
    std::wstring loadError;
    FamilyLoadOptionsDefaultImpl options(FamilyFoundStrategy::Overwrite);
    if (!FamilyUtils::LoadFamily(project, LoadFamilyInfos(path, -1, -1, nullptr), loadError, &options, nullptr)) {
        if (loadError.empty())
            Fault("family load failed without an error text");
        if (project->GetDocumentHash() != before)
            Fault("a failed family load changed the project");
    } else {
        project->GetDocumentHash();
    }
    app->CloseDocument(project);
}

void OpenAsDocument(const std::wstring& path)
{
    IApplication* app = IApplication::Get();
    const std::size_t open = app->GetDocuments().size();
    std::wstring error;
    IDocument* document = app->OpenDocument(path, &error);
    if (!document) {
        if (error.empty())
            Fault("open failed without an error text");
        if (app->GetDocuments().size() != open)
            Fault("a failed open left a document behind");
        return;
    }
    // Saved and opened again: the same document.
    const std::string hash = document->GetDocumentHash();
    const std::wstring copy = (WorkDir() + (document->IsFamilyDocument() ? QStringLiteral("/again.cvfam")
                                                                         : QStringLiteral("/again.cvproj")))
                                  .toStdWString();
    if (!document->SaveAs(copy, &error))
        Fault("a document that opened cannot be saved:", error);
    IDocument* again = app->OpenDocument(copy, &error);
    if (!again)
        Fault("a saved document does not open again:", error);
    if (!document->IsFamilyDocument() && again->GetDocumentHash() != hash)
        Fault("a project changed on its way through a file");
    app->CloseDocument(again);
    app->CloseDocument(document);
    if (app->GetDocuments().size() != open)
        Fault("closing left documents open");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Some readers ask Qt for paths and the process id; a core application answers them.
    static QCoreApplication app(*argc, *argv);
    WorkDir();
    std::atexit([] { QDir(WorkDir()).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    const std::wstring raw = WriteInput(QStringLiteral("input.cvfam"), bytes);
    ReadFamily(raw);
    OpenAsDocument(raw);

    if (size == 0)
        return 0;
    ReadFamily(WriteInput(QStringLiteral("body.cvfam"), Envelope("corvid-family", bytes)));
    OpenAsDocument(WriteInput(QStringLiteral("body.cvproj"), Envelope("corvid-project", bytes)));
    return 0;
}
