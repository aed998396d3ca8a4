// The committed seed corpus of the contents fuzz target is made of real encoded objects. This
// test keeps it that way: every seed must still decode as the class its first byte picks, and
// every content class must have a seed. `./dev fuzz-seeds` rewrites the corpus.
#include "ContentClasses.h"
#include "MessageSamples.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <set>

using namespace qolt;
using corvid::fuzz::kContentClassCount;
using corvid::fuzz::kContentClasses;
using corvid::test::MessageSamples;

namespace {

// CORVID_SOURCE_DIR is set for every test by corvid_add_tests. Read directly: this test needs
// nothing else of the test support library.
QString CorpusDir()
{
    return qEnvironmentVariable("CORVID_SOURCE_DIR") + QStringLiteral("/fuzz/corpus/contents");
}

int ClassIndex(const std::wstring& name)
{
    for (int i = 0; i < kContentClassCount; ++i) {
        if (name == kContentClasses[i])
            return i;
    }
    return -1;
}

} // namespace

TEST(FuzzSeeds, EveryClassIsFuzzedAndEverySeedStillDecodes)
{
    std::set<std::wstring> listed(kContentClasses, kContentClasses + kContentClassCount);
    for (const auto& sample : MessageSamples())
        EXPECT_TRUE(listed.count(sample.className)) << "not fuzzed: " << QString::fromStdWString(sample.className).toStdString();

    const QFileInfoList files = QDir(CorpusDir()).entryInfoList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    std::set<int> seeded;
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << info.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        ASSERT_FALSE(bytes.isEmpty()) << info.fileName().toStdString();
        const int index = std::uint8_t(bytes[0]) % kContentClassCount;
        seeded.insert(index);
        OwnerPtr<NdbObject> object = NdbClassRegistry::Instance().Create(kContentClasses[index]);
        ASSERT_TRUE(object) << info.fileName().toStdString();
        const QByteArray payload = bytes.mid(1);
        QDataStream in(payload);
        EXPECT_TRUE(object->Deserialize(in)) << info.fileName().toStdString() << " no longer decodes";
        EXPECT_TRUE(in.atEnd()) << info.fileName().toStdString();
    }
    EXPECT_EQ(int(seeded.size()), kContentClassCount) << "a class has no seed in " << CorpusDir().toStdString();
}
