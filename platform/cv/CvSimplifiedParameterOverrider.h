// cv::CvSimplifiedParameterOverrider: how one parameter is shown and edited.
#pragma once
#include "qolt/IParameter.h"

#include <string>

namespace cv {

// The application's plain overrider: how one parameter is shown and edited.
class CvSimplifiedParameterOverrider : public qolt::IParameterOverride {
public:
    // Outside code can get an instance only through this factory or Clone, since the constructor
    // is private. With no setters, every property has to be passed here. The validator is handed
    // over by owning pointer.
    static qolt::OwnerPtr<CvSimplifiedParameterOverrider> Create(
        const qolt::UniIdentity& parameterUid, bool isVisible, bool isReadOnly, bool isValueOverridden,
        bool isShownInSchedule, bool isTypeParameter, const std::wstring& displayName, bool isRequired,
        qolt::OwnerPtr<qolt::IParameterValidator> validator);

    const qolt::UniIdentity& GetParameterUid() const override { return m_uid; }
    bool IsVisible() const override { return m_isVisible; }
    bool IsReadOnly() const override { return m_isReadOnly; }
    qolt::OwnerPtr<qolt::IParameterOverride> Clone() const override;

    // These getters are not overrides, so code holding a qolt::IParameterOverride, such as the
    // result of Clone, needs the concrete type to call them.
    bool IsValueOverridden() const { return m_isValueOverridden; }
    bool IsShownInSchedule() const { return m_isShownInSchedule; }
    bool IsTypeParameter() const { return m_isTypeParameter; }
    const std::wstring& GetDisplayName() const { return m_displayName; }
    bool IsRequired() const { return m_isRequired; }
    // Borrowed pointer: m_validator keeps ownership, so callers must not delete it or use it after
    // this object is gone.
    const qolt::IParameterValidator* GetValidator() const { return m_validator.get(); }

private:
    CvSimplifiedParameterOverrider() = default;

    qolt::UniIdentity m_uid;
    // The defaulted constructor would leave plain bools indeterminate without these initialisers.
    bool m_isVisible = true;
    bool m_isReadOnly = false;
    bool m_isValueOverridden = false;
    bool m_isShownInSchedule = false;
    bool m_isTypeParameter = false;
    std::wstring m_displayName;
    bool m_isRequired = false;
    qolt::OwnerPtr<qolt::IParameterValidator> m_validator;
};

} // namespace cv
