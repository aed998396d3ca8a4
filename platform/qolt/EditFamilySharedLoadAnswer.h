// The project's answer to a family editor's EndEdit: what became of the family it sent back.
#pragma once
#include "qolt/NdbObject.h"

#include <cstdint>
#include <string>

namespace qolt {

// The project's answer to an EndEdit of the family edit (function type 3): whether the saved
// family went into the project and, when it did not, why. The family file stays where the editor
// saved it either way.
class EditFamilySharedLoadAnswer : public RpcSharedObject {
    QOLT_NDB_CLASS(EditFamilySharedLoadAnswer)
public:
    enum class Outcome : std::int32_t {
        Loaded = 0,     // loaded in the transaction "加载构件"
        NotLoaded = 1,  // the user answered the overwrite question with "不载入"
        LoadFailed = 2, // the load failed (the reason, when the loader gave one); the project is as it was
        NoProject = 3,  // no project is open in the host
    };

    EditFamilySharedLoadAnswer() = default;

    Outcome GetOutcome() const { return m_outcome; }
    void SetOutcome(Outcome outcome) { m_outcome = outcome; }
    // The family's name in the project after the load (a "keep both" load renames it).
    const std::wstring& GetFamilyName() const { return m_familyName; }
    void SetFamilyName(const std::wstring& name) { m_familyName = name; }
    // The file name of the project the answer speaks of; empty when there is none.
    const std::wstring& GetProjectName() const { return m_projectName; }
    void SetProjectName(const std::wstring& name) { m_projectName = name; }
    // Why a load failed, in the project's words; empty otherwise.
    const std::wstring& GetReason() const { return m_reason; }
    void SetReason(const std::wstring& reason) { m_reason = reason; }

    void Serialize(QDataStream& out) const override;
    // Refuses an outcome outside the list above.
    bool Deserialize(QDataStream& in) override;

private:
    Outcome m_outcome = Outcome::Loaded;
    std::wstring m_familyName;
    std::wstring m_projectName;
    std::wstring m_reason;
};

} // namespace qolt
