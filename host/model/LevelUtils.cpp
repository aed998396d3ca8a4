// cv::LevelUtils: the levels of a document by elevation.
#include "cv/LevelUtils.h"

#include "Elements.h"

#include <algorithm>

using namespace qolt;
using namespace qolt::model_detail;

namespace cv {

// Finds levels through the generic elements that carry them: one by id, all sorted by elevation,
// or the nearest storey below a height. A null document gives null or an empty list.
ILevel* LevelUtils::GetLevelById(const IDocument* document, const ElementId& levelId)
{
    DocumentImpl* doc = Impl(document);
    auto* element = doc ? dynamic_cast<IGenericElement*>(doc->GetElement(levelId)) : nullptr;
    return element ? element->GetLevel() : nullptr;
}

std::vector<ILevel*> LevelUtils::GetLevelsFromLowToHigh(const IDocument* document)
{
    std::vector<ILevel*> levels;
    if (const DocumentImpl* doc = Impl(document)) {
        doc->ForEachCore([&](ElementCore* core) {
            if (core->Kind() == ElementKind::Generic) {
                if (ILevel* level = static_cast<GenericElementImpl*>(core)->GetLevel())
                    levels.push_back(level);
            }
        });
    }
    // Stable: equal elevations stay in id order.
    std::stable_sort(levels.begin(), levels.end(),
                     [](const ILevel* a, const ILevel* b) { return a->GetElevation() < b->GetElevation(); });
    return levels;
}

ILevel* LevelUtils::GetLowerStoreyLevel(const IDocument* document, double elevation)
{
    ILevel* lower = nullptr;
    for (ILevel* level : GetLevelsFromLowToHigh(document)) {
        // Levels come in rising order, so the last match is the highest one below. With storeys at
        // 0, 3 and 6, elevation 6 gives 3 and elevation 0 gives null. The 1e-6 margin keeps a
        // level at the given height, give or take rounding, from counting as below it.
        if (level->IsStoreyLevel() && level->GetElevation() < elevation - 1e-6)
            lower = level;
    }
    return lower;
}

} // namespace cv
