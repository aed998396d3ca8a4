// Deep copy of every element shape of a generated view against a plain memcpy of the same mesh
// bytes, measured side by side in one run. Prints "ratio view_deep_copy_vs_memcpy <value>".
//
// Both sides are measured in warm memory (best of several rounds): the allocator is told to keep
// freed pages, and the memcpy target is touched before. Otherwise the figure would mostly
// measure the kernel handing out fresh 4 KiB heap pages to the copies, while one large memcpy
// buffer gets huge pages. The first, cold round is printed on stderr for comparison.
#include "BenchSupport.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/Matrix4d.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace qolt;
using bench::Seconds;

namespace {

constexpr int kShapes = 10000;
constexpr int kTrianglesPerShape = 1000;
constexpr int kRounds = 5;

// A strip with one of ten styles and one of five materials.
OwnerPtr<IGraphicsMesh> Strip(double offset)
{
    auto mesh = bench::Strip(offset, kTrianglesPerShape);
    mesh->SetGraphicsStyleId(ElementId(1 + std::int64_t(offset) % 10));
    mesh->SetGraphicsMaterialId(ElementId(20 + std::int64_t(offset) % 5));
    return mesh;
}

// Each shape: its own mesh, and a group holding a reference to one of a few shared shapes.
std::vector<OwnerPtr<IGraphicsElementShape>> GenerateView()
{
    std::vector<OwnerPtr<IGraphicsElementShape>> shapes;
    shapes.reserve(kShapes);
    for (int i = 0; i < kShapes; ++i) {
        auto shape = IGraphicsElementShape::Create(ElementId(1000 + i));
        shape->AddChild(Strip(i));
        auto group = IGraphicsNodeGroup::Create();
        group->AddChild(IGraphicsElementShapeReference::Create(ElementId(100 + i % 16),
                                                               Matrix4d::MakeTranslate({double(i), 0, 0})));
        shape->AddChild(std::move(group));
        shape->SetBox(shape->GetChild(0)->GetBox());
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

struct MeshBytes {
    const void* data;
    std::size_t size;
};

} // namespace

int main()
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const auto view = GenerateView();

    std::vector<MeshBytes> arrays;
    std::size_t total = 0;
    for (const auto& shape : view) {
        const auto* mesh = dynamic_cast<const IGraphicsMesh*>(shape->GetChild(0));
        arrays.push_back({mesh->GetFloatVertices().data(), mesh->GetFloatVertices().size() * sizeof(float)});
        arrays.push_back({mesh->GetTriangleIndices().data(), mesh->GetTriangleIndices().size() * sizeof(std::uint32_t)});
        total += arrays[arrays.size() - 2].size + arrays.back().size;
    }
    std::unique_ptr<char[]> target(new char[total]);
    std::memset(target.get(), 0, total);

    double coldCopy = 0;
    double bestCopy = 1e300;
    double bestMemcpy = 1e300;
    std::size_t checksum = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<OwnerPtr<IGraphicsElementShape>> copies;
        copies.reserve(view.size());
        auto start = std::chrono::steady_clock::now();
        for (const auto& shape : view)
            copies.push_back(shape->CloneShape());
        const double copySeconds = Seconds(std::chrono::steady_clock::now() - start);
        if (round == 0)
            coldCopy = copySeconds;
        bestCopy = std::min(bestCopy, copySeconds);
        checksum += copies.back()->GetChildCount();
        copies.clear(); // freed outside the timed part

        start = std::chrono::steady_clock::now();
        char* out = target.get();
        for (const MeshBytes& a : arrays) {
            std::memcpy(out, a.data, a.size);
            out += a.size;
        }
        bestMemcpy = std::min(bestMemcpy, Seconds(std::chrono::steady_clock::now() - start));
        checksum += std::size_t(target[total - 1]);
    }

    std::fprintf(stderr, "deep copy %.1f ms (cold %.1f ms), memcpy %.1f ms of %.1f MiB (checksum %zu)\n",
                 bestCopy * 1e3, coldCopy * 1e3, bestMemcpy * 1e3, double(total) / (1 << 20), checksum);
    std::printf("ratio view_deep_copy_vs_memcpy %.3f\n", bestCopy / bestMemcpy);
    return 0;
}
