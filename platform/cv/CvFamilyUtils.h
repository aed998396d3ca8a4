// cv::CvFamilyUtils: the application's family load options and its load.
#pragma once
#include "qolt/FamilyUtils.h"

#include <string>

namespace qolt {
class IDocument;
class IFamily;
}

namespace cv {

// The application's load options. The question "overwrite?" is asked by the caller before the
// load; these options carry the answer as the strategy.
class FamilyLoadOptionsWithUI : public qolt::IFamilyLoadOptions {
public:
    explicit FamilyLoadOptionsWithUI(qolt::FamilyFoundStrategy strategy) : m_strategy(strategy) {}
    bool OnFamilyFound(const std::wstring& familyName, qolt::FamilyFoundStrategy* strategy) const override;
    qolt::FamilyFoundStrategy GetStrategy() const { return m_strategy; }

private:
    qolt::FamilyFoundStrategy m_strategy;
};

class CvFamilyUtils {
public:
    // qolt::FamilyUtils::LoadFamily for the application: the same contract; afterwards the
    // application's external data is registered with the family's instance types.
    static qolt::IFamily* LoadFamily(qolt::IDocument* document, const std::wstring& familyFilePath,
                                     std::wstring& errorText, const qolt::IFamilyLoadOptions* options);

    // Gives every instance type of the family the application's type data (external data
    // "CvStructureTypeData"). `replace` true also renews data already there. False for a null family.
    static bool RegisterExternalDataToInstanceType(qolt::IFamily* family, bool replace);
};

} // namespace cv
