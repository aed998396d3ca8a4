// cv::CvEditFamilyUtils: which families and categories may be edited, in place or not.
#pragma once
#include "qolt/UniIdentity.h"

#include <set>

namespace qolt {
class IFamily;
}

namespace cv {

class CvEditFamilyUtils {
public:
    // True when the family may be offered for editing in the family editor (its file says so).
    // False for a null family.
    static bool IsVisibleEditFamily(const qolt::IFamily* family);
};

// The registry of categories that may be edited in place beyond the module's own list: the
// categories registered here and the in-place categories that in-place families of the open
// documents declare in their files.
class CvEditFamilySupport {
public:
    static CvEditFamilySupport* Get();

    bool FindInplaceEditCategory(const qolt::UniIdentity& category) const;
    void RegisterInplaceEditCategory(const qolt::UniIdentity& category);
    void UnregisterInplaceEditCategory(const qolt::UniIdentity& category);

private:
    CvEditFamilySupport() = default;
    std::set<qolt::UniIdentity> m_registered;
};

} // namespace cv
