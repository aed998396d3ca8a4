// cv::LevelUtils: the levels of a document and of its elements.
#pragma once
#include "qolt/ElementId.h"

#include <vector>

namespace qolt {
class IDocument;
class ILevel;
}

namespace cv {

class LevelUtils {
public:
    // The level carried by the element of that id; null when there is none.
    static qolt::ILevel* GetLevelById(const qolt::IDocument* document, const qolt::ElementId& levelId);
    // Every level of the document by rising elevation (equal elevations by element id).
    static std::vector<qolt::ILevel*> GetLevelsFromLowToHigh(const qolt::IDocument* document);
    // The highest storey level lower than `elevation` (by more than 1e-6); null when none is.
    static qolt::ILevel* GetLowerStoreyLevel(const qolt::IDocument* document, double elevation);
};

} // namespace cv
