// The channel's function and operation types.
#pragma once
#include <cstdint>

namespace qolt {

// The conversation a message belongs to; selects the handler on the receiving side.
enum class FunctionType : std::int32_t {
    None = 0,
    Heartbeat = 1,        // the channel's own heartbeat request and answer
    InplaceEdit = 2,
    EditFamily = 3,
    FamilyEditorApp = 4,
};

// The step within a conversation.
enum class OperationType : std::int32_t {
    Unknown = 0,
    HeartbeatRequest = 1,
    HeartbeatReply = 2,
    StartEdit = 3,
    EndEdit = 4,
    ViewData = 5,
    RequestViewData = 6,
    Ready = 7,
    FinishEdit = 8,
    CancelEdit = 9,
    ProjectWindowActivated = 10,
    RequestProjectDocument = 11,
    ProjectDocument = 12,
    UserData = 13,
    NewFamily = 14,
    Journal = 15,
    Reserved16 = 16,
    CloseApp = 17,
    Reserved18 = 18,
    BackGroundRunStrategy = 19,
    Reserved20 = 20,
    StartEditAfterLaunch = 21,
    // 22 is the channel's own (function type 1, shared-memory "done").
    // In-place conversation, project to editor: the answer to FinishEdit
    // (qolt::InplaceEditSharedFinishAnswer), and word that the project no longer watches the
    // edit (no content; the edit's finish is still taken).
    FinishEditAnswer = 23,
    EditGivenUp = 24,
    // Family edit, project to editor: the answer to EndEdit (qolt::EditFamilySharedLoadAnswer).
    EndEditAnswer = 25,
};

} // namespace qolt
