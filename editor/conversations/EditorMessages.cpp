// The messages the family editor sends and receives, as its script and log name them.
#include "EditorMessages.h"

#include "EditorHandOverContent.h"

namespace cv {

namespace {

// Bits of the conversations in which a script rule can follow a message.
enum : unsigned { kRuleInInplace = 1u << 2, kRuleInEditFamily = 1u << 3, kRuleInEditorApp = 1u << 4 };

// One operation with its name in logs and scripts. "rules" has one bit per conversation, at the
// position of its function type, so one entry can allow rules in several conversations; 0 means no
// rule can follow the operation.
struct OperationEntry {
    qolt::OperationType operation;
    const char* name;
    unsigned rules;
};

// Every operation the editor sends or receives, once.
const OperationEntry kOperations[] = {
    {qolt::OperationType::StartEdit, "StartEdit", kRuleInEditFamily | kRuleInInplace},
    {qolt::OperationType::EndEdit, "EndEdit", 0},
    {qolt::OperationType::ViewData, "ViewData", kRuleInInplace},
    {qolt::OperationType::RequestViewData, "RequestViewData", 0},
    {qolt::OperationType::Ready, "Ready", 0},
    {qolt::OperationType::FinishEdit, "FinishEdit", 0},
    {qolt::OperationType::CancelEdit, "CancelEdit", 0},
    {qolt::OperationType::ProjectWindowActivated, "ProjectWindowActivated", kRuleInInplace},
    {qolt::OperationType::RequestProjectDocument, "RequestProjectDocument", 0},
    {qolt::OperationType::ProjectDocument, "ProjectDocument", kRuleInEditFamily},
    {qolt::OperationType::UserData, "UserData", kRuleInEditFamily},
    {qolt::OperationType::NewFamily, "NewFamily", kRuleInEditFamily},
    {qolt::OperationType::Journal, "Journal", kRuleInInplace},
    {qolt::OperationType::CloseApp, "CloseApp", 0},
    {qolt::OperationType::BackGroundRunStrategy, "BackGroundRunStrategy", kRuleInEditorApp},
    {qolt::OperationType::StartEditAfterLaunch, "StartEditAfterLaunch", kRuleInEditFamily},
    {qolt::OperationType::FinishEditAnswer, "FinishEditAnswer", 0},
    {qolt::OperationType::EditGivenUp, "EditGivenUp", kRuleInInplace},
    {qolt::OperationType::EndEditAnswer, "EndEditAnswer", kRuleInEditFamily},
};

// Compares as plain numbers because the operation comes in as an integer that may match no enum
// value; the result is null then, and callers must check it.
const OperationEntry* FindOperation(std::int32_t operation)
{
    for (const OperationEntry& e : kOperations)
        if (static_cast<std::int32_t>(e.operation) == operation)
            return &e;
    return nullptr;
}

QString RulePrefix(std::int32_t functionType)
{
    return functionType == kInplaceEditFunction ? QStringLiteral("Inplace") : QString();
}

} // namespace

QString OperationName(std::int32_t functionType, std::int32_t operation)
{
    // Tested before the table, which lists only OperationType values and takes no account of the
    // conversation.
    if (functionType == kEditorAppFunction && operation == EditorHandOverContent::HandOverOperation)
        return QStringLiteral("HandOver");
    if (const OperationEntry* e = FindOperation(operation))
        return QString::fromLatin1(e->name);
    // An unknown number still gets a readable name, so such a message can be logged.
    return QStringLiteral("operation %1").arg(operation);
}

QString RuleEventOf(std::int32_t functionType, std::int32_t operation)
{
    const OperationEntry* e = FindOperation(operation);
    // The range test must stand before the shift, which is undefined for a negative or too large
    // count. StartEdit gives "StartEdit" in the family edit conversation and "InplaceStartEdit" in
    // the in-place one.
    if (!e || functionType < 0 || functionType > 30 || !(e->rules & (1u << functionType)))
        return QString();
    return RulePrefix(functionType) + QString::fromLatin1(e->name);
}

const QStringList& RuleEvents()
{
    // Built once, on the first call. It uses the same bit test and prefix as RuleEventOf, so the
    // names offered to scripts match those produced for handled messages; change both together.
    static const QStringList events = [] {
        QStringList list{EditorEvent::Ready(), EditorEvent::ContextReady(), EditorEvent::Recovered()};
        for (std::int32_t functionType : {kEditFamilyFunction, kEditorAppFunction, kInplaceEditFunction})
            for (const OperationEntry& e : kOperations)
                if (e.rules & (1u << functionType))
                    list << RulePrefix(functionType) + QString::fromLatin1(e.name);
        return list;
    }();
    return events;
}

} // namespace cv
