// Project files against the machine's limits, measured in one run:
//   project_open_save_100k_vs_floor  one open and one save of a project of 100 000 elements,
//                                    against the floor of reading its file, hashing the bytes
//                                    (SHA-256 of the same crypto library the files use), writing
//                                    them to a new file, syncing it and putting it in place;
//                                    the two interleaved, best of three each (lower is better)
//   project_peak_rss_1m_vs_file      the memory an open and a save of a project of 1 000 000
//                                    elements needs at its peak (peak resident set of a fresh
//                                    process less what it held before opening), over the file's
//                                    size (lower is better)
// Also printed: project_open_save_100k_vs_10k, how the time grows with the size.
// "--open-save <file>" is the fresh process of the second figure; "--make <elements> <folder>"
// only writes a project, for a profiler.
#include "graphics/BoxMesh.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/FamilyFileData.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QFile>
#include <QProcess>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace qolt;

namespace {

FamilyFileData BoxFamily(int n)
{
    FamilyFileData data;
    data.category = BuiltInCategoryUniIdentities::BICU_POINT_FAMILY;
    data.fromPointFamilyTemplate = true;
    auto shape = IGraphicsElementShape::Create(ElementId::InvalidID);
    auto group = IGraphicsNodeGroup::Create();
    const double s = 0.5 + n * 0.1;
    auto mesh = CreateBoxMesh(Vector3d(0, 0, 0), Vector3d(s, s, s));
    mesh->SetGraphicsStyleId(ElementId(1));
    mesh->SetGraphicsMaterialId(ElementId(2));
    group->AddChild(std::move(mesh));
    shape->AddChild(std::move(group));
    data.shape = std::move(shape);
    data.styles.push_back({ElementId(1), L"样式", IGraphicsStyleData::Create()});
    data.materials.push_back({ElementId(2), L"材质", IGraphicsMaterialData::Create()});
    FamilyInstanceTypeData type;
    type.name = L"默认";
    FamilyParameterData grade;
    grade.definition = GetParamDef_ConcreteStrengthGradeBuiltInParameter()->GetUid();
    grade.storageType = ParameterStorageType::Int;
    type.parameters.push_back(grade);
    data.instanceTypes.push_back(std::move(type));
    return data;
}

// A project of about `elements` elements: a few levels, views and families, the rest instances.
std::wstring MakeProject(const QString& dir, int elements)
{
    IDocument* doc = IApplication::Get()->NewDocument(DocumentKind::Project);
    std::vector<IGenericElement*> levels;
    for (int i = 0; i < 5; ++i)
        levels.push_back(IGenericElement::CreateLevel(doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION,
                                                      std::to_wstring(i + 1) + L"F", i * 3.0, true));
    IModelView::Create(doc, L"PlanViewType", L"平面", BuiltInViewType::Plan);
    IModelView::Create(doc, L"View3DViewType", L"三维", BuiltInViewType::ThreeD);
    std::vector<IFamily*> families;
    for (int f = 0; f < 10; ++f) {
        const std::wstring path = (dir + QStringLiteral("/族%1.cvfam").arg(f)).toStdWString();
        std::wstring error;
        FamilyFile::Write(path, BoxFamily(f), &error);
        FamilyLoadOptionsDefaultImpl options;
        families.push_back(FamilyUtils::LoadFamily(doc, LoadFamilyInfos(path, -1, -1, nullptr), error, &options, nullptr));
    }
    for (int i = 0; doc->GetElementCount() < std::size_t(elements); ++i) {
        IFamily* family = families[i % families.size()];
        auto input = IOnePointInstanceInput::Create(doc, levels[i % levels.size()]->GetElementId(), family->GetElementId(), L"默认");
        input->SetPoint(Vector3d(i % 300, i / 300, 0));
        IInstance::CreateByOnePoint(input.get(), true, true);
    }
    const std::wstring path = (dir + QStringLiteral("/p%1.cvproj").arg(elements)).toStdWString();
    std::wstring error;
    doc->SaveAs(path, &error);
    IApplication::Get()->CloseDocument(doc);
    return path;
}

// One open and one save of the project, in seconds.
double OpenSave(const std::wstring& path)
{
    QElapsedTimer timer;
    timer.start();
    std::wstring error;
    IDocument* doc = IApplication::Get()->OpenDocument(path, &error);
    if (!doc) {
        std::fprintf(stderr, "bench_model: %ls\n", error.c_str());
        std::exit(1);
    }
    doc->Save(&error);
    const double seconds = timer.nsecsElapsed() / 1e9;
    IApplication::Get()->CloseDocument(doc);
    return seconds;
}


// Reading the file, hashing it, writing the same bytes to a new file, syncing it and renaming
// it over the old one: what any open and save of those bytes must do, in seconds.
double Floor(const std::wstring& path)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray name = QFile::encodeName(QString::fromStdWString(path));
    const int in = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    std::vector<char> bytes(size_t(::lseek(in, 0, SEEK_END)));
    ::lseek(in, 0, SEEK_SET);
    size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(in, bytes.data() + have, bytes.size() - have);
        if (n <= 0)
            std::exit(1);
        have += size_t(n);
    }
    ::close(in);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &digestSize, EVP_sha256(), nullptr);
    const QByteArray temporary = name + ".floor";
    const int out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::exit(1);
        done += size_t(n);
    }
    if (::fsync(out) != 0 || ::close(out) != 0 || ::rename(temporary.constData(), (name + ".copy").constData()) != 0)
        std::exit(1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (digest[0] == 0 && digest[1] == 0 && digest[2] == 0 && digest[3] == 0)
        std::fprintf(stderr, "#\n"); // keeps the digest observable
    return seconds;
}

long StatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

int OpenSaveAlone(const QString& path)
{
    const long before = StatusKiB("VmRSS:");
    OpenSave(path.toStdWString());
    const long peak = StatusKiB("VmHWM:");
    std::printf("%ld %ld\n", before, peak);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--open-save") == 0)
        return OpenSaveAlone(QString::fromLocal8Bit(argv[2]));
    // For a profiler: "--make <elements> <folder>" writes the project and says where.
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
        std::printf("%ls\n", MakeProject(QString::fromLocal8Bit(argv[3]), std::atoi(argv[2])).c_str());
        return 0;
    }
    QTemporaryDir dir;
    const std::wstring small = MakeProject(dir.path(), 10000);
    const std::wstring large = MakeProject(dir.path(), 100000);
    // Interleaved, best of three each, so that all see the same machine state.
    double bestSmall = 1e9, bestLarge = 1e9, bestFloor = 1e9;
    for (int round = 0; round < 3; ++round) {
        bestSmall = std::min(bestSmall, OpenSave(small));
        bestLarge = std::min(bestLarge, OpenSave(large));
        bestFloor = std::min(bestFloor, Floor(large));
    }
    std::printf("# project of 100 000 elements (%.1f MiB): open+save %.3f s, floor %.3f s; 10 000 elements %.3f s\n",
                QFileInfo(QString::fromStdWString(large)).size() / 1048576.0, bestLarge, bestFloor, bestSmall);
    std::printf("ratio project_open_save_100k_vs_floor %.2f\n", bestLarge / bestFloor);
    std::printf("ratio project_open_save_100k_vs_10k %.2f\n", bestLarge / bestSmall);
    std::fflush(stdout);

    const std::wstring huge = MakeProject(dir.path(), 1000000);
    QProcess alone;
    alone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    alone.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-save"), QString::fromStdWString(huge)});
    if (!alone.waitForFinished(-1) || alone.exitCode() != 0) {
        std::fprintf(stderr, "bench_model: the open and save of 1 000 000 elements failed\n");
        return 1;
    }
    const QList<QByteArray> kib = alone.readAllStandardOutput().trimmed().split(' ');
    const double fileBytes = double(QFileInfo(QString::fromStdWString(huge)).size());
    const double peakBytes = (kib.value(1).toDouble() - kib.value(0).toDouble()) * 1024.0;
    std::printf("# project of 1 000 000 elements (%.1f MiB): open+save needs %.1f MiB at its peak\n",
                fileBytes / 1048576.0, peakBytes / 1048576.0);
    std::printf("ratio project_peak_rss_1m_vs_file %.3f\n", peakBytes / fileBytes);
    return 0;
}
