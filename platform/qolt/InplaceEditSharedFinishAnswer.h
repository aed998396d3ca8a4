// qolt::InplaceEditSharedFinishAnswer: the project's answer to an in-place finish.
#pragma once
#include "qolt/NdbObject.h"

#include <cstdint>
#include <string>

namespace qolt {

// The project's answer to an in-place FinishEdit: whether the family went into the project that
// started the edit and, when it did not, why. Either way the family file the editor saved stays
// where it is; the answer names it, so that both programs can tell the user where it is.
class InplaceEditSharedFinishAnswer : public RpcSharedObject {
    QOLT_NDB_CLASS(InplaceEditSharedFinishAnswer)
public:
    enum class Outcome : std::int32_t {
        Loaded = 0,        // loaded (and, for a new family, placed) in the finish's transaction
        ProjectClosed = 1, // the project that started the edit is no longer open
        ProjectBusy = 2,   // that project was in a transaction or showed a modal dialog
        LoadFailed = 3,    // a step of the finish failed; the project was left as it was
        EditEnded = 4,     // the edit had ended (it was replaced by a later one)
    };

    InplaceEditSharedFinishAnswer() = default;

    Outcome GetOutcome() const { return m_outcome; }
    void SetOutcome(Outcome outcome) { m_outcome = outcome; }
    const std::wstring& GetFamilyFilePath() const { return m_familyFilePath; }
    void SetFamilyFilePath(const std::wstring& path) { m_familyFilePath = path; }
    const std::wstring& GetFamilyName() const { return m_familyName; }
    void SetFamilyName(const std::wstring& name) { m_familyName = name; }
    // The file name of the project the answer speaks of; empty when it is not known (closed).
    const std::wstring& GetProjectName() const { return m_projectName; }
    void SetProjectName(const std::wstring& name) { m_projectName = name; }

    void Serialize(QDataStream& out) const override;
    // Refuses an outcome outside the list above.
    bool Deserialize(QDataStream& in) override;

private:
    Outcome m_outcome = Outcome::Loaded;
    std::wstring m_familyFilePath;
    std::wstring m_familyName;
    std::wstring m_projectName;
};

} // namespace qolt
