// Writes the seed corpus of the contents fuzz target from the message samples: for every content
// class one seed with every field set and one of a default object, each a class index byte and
// the encoded object.
//   write_fuzz_seeds <corpus folder>      (./dev fuzz-seeds: fuzz/corpus/contents)
#include "ContentClasses.h"
#include "MessageSamples.h"

#include "qolt/NdbObject.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace qolt;

namespace {

// The position found here becomes the first byte of a seed, and the reader picks the class from
// it. Reordering kContentClasses therefore makes existing seeds decode as other classes until the
// corpus is rewritten. A missing name gives -1.
int ClassIndex(const std::wstring& name)
{
    for (int i = 0; i < corvid::fuzz::kContentClassCount; ++i) {
        if (name == corvid::fuzz::kContentClasses[i])
            return i;
    }
    return -1;
}

QByteArray Seed(int index, const NdbObject& object)
{
    QByteArray bytes(1, char(index));
    // Append puts the object behind the index byte; WriteOnly alone would start at position 0 and
    // lose that byte.
    QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    object.Serialize(out);
    return bytes;
}

} // namespace

// Returns 2 for wrong usage and 1 at the first failure, leaving the seeds written so far in place.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "write_fuzz_seeds: cannot create %s\n", argv[1]);
        return 1;
    }
    int written = 0;
    for (const auto& sample : corvid::test::MessageSamples()) {
        const int index = ClassIndex(sample.className);
        if (index < 0) {
            std::fprintf(stderr, "write_fuzz_seeds: %ls is not in fuzz/ContentClasses.h\n", sample.className.c_str());
            return 1;
        }
        // A class qolt::EditFamilySharedContent at index 3 gives 03-EditFamilySharedContent, to
        // which the suffix is added.
        const QString base = QStringLiteral("%1/%2-%3").arg(folder).arg(index, 2, 10, QLatin1Char('0'))
                                 .arg(QString::fromStdWString(sample.className).section(QStringLiteral("::"), -1));
        // The default object comes from the registry, so the class must be registered as well as
        // listed: both pointers are dereferenced below.
        const struct { const char* suffix; OwnerPtr<NdbObject> object; } seeds[] = {
            {"-full.bin", sample.make()}, {"-empty.bin", NdbClassRegistry::Instance().Create(sample.className)}};
        for (const auto& seed : seeds) {
            QFile file(base + QLatin1String(seed.suffix));
            const QByteArray bytes = Seed(index, *seed.object);
            // QFile buffers its writes, so a full disk may show up no earlier than flush().
            // Closing in the destructor would not report it.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
                || !file.flush()) {
                std::fprintf(stderr, "write_fuzz_seeds: cannot write %s\n", qPrintable(file.fileName()));
                return 1;
            }
            ++written;
        }
    }
    std::printf("write_fuzz_seeds: %d seeds in %s\n", written, argv[1]);
    return 0;
}
