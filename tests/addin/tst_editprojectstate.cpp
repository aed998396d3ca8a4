/*
 * Checks that the process-wide ComponentEditProjectState owns the two shared contents given to it
 * and keeps a work level, a creating flag and a port as plain values. The tests share that single
 * instance and none resets it, so their order matters: the check for empty defaults has to run
 * before the others store anything.
 */
#include "ComponentEditProjectState.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/InplaceEditSharedContent.h"

#include <gtest/gtest.h>

// One process-wide instance: the first test sees it as nothing has touched it yet.
TEST(ComponentEditProjectState, StartsEmpty)
{
    ComponentEditProjectState* state = ComponentEditProjectState::Get();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state, ComponentEditProjectState::Get());
    EXPECT_EQ(state->GetInplaceEditSharedContent(), nullptr);
    EXPECT_EQ(state->GetEditFamilySharedContent(), nullptr);
    EXPECT_EQ(state->GetWorkLevelId(), qolt::ElementId::InvalidID);
    EXPECT_FALSE(state->GetIsCreating());
    EXPECT_EQ(state->GetFamilyPort(), 0);
}

TEST(ComponentEditProjectState, KeepsValues)
{
    ComponentEditProjectState* state = ComponentEditProjectState::Get();
    state->SetWorkLevelId(qolt::ElementId(42));
    state->SetIsCreating(true);
    state->SetFamilyPort(61234);
    EXPECT_EQ(state->GetWorkLevelId(), qolt::ElementId(42));
    EXPECT_TRUE(state->GetIsCreating());
    EXPECT_EQ(state->GetFamilyPort(), 61234);
}

TEST(ComponentEditProjectState, ContentsAreOwnedAndReplaced)
{
    ComponentEditProjectState* state = ComponentEditProjectState::Get();

    auto opFirst = qolt::NewOwner<qolt::EditFamilySharedContent>();
    opFirst->SetFamilyName(L"柱帽1");
    // The raw pointer is taken before the move and stays valid because the state then owns the
    // object.
    qolt::EditFamilySharedContent* pFirst = opFirst.get();
    state->SetEditFamilySharedContent(std::move(opFirst));
    EXPECT_EQ(state->GetEditFamilySharedContent(), pFirst);

    // Handing back the object already held keeps it alive and held.
    state->SetEditFamilySharedContent(qolt::OwnerPtr<qolt::EditFamilySharedContent>(pFirst));
    // ASSERT, because the next line reads through the pointer.
    ASSERT_EQ(state->GetEditFamilySharedContent(), pFirst);
    EXPECT_EQ(state->GetEditFamilySharedContent()->GetFamilyName(), L"柱帽1");

    auto opSecond = qolt::NewOwner<qolt::EditFamilySharedContent>();
    opSecond->SetFamilyName(L"柱帽2");
    state->SetEditFamilySharedContent(std::move(opSecond));
    EXPECT_EQ(state->GetEditFamilySharedContent()->GetFamilyName(), L"柱帽2");

    auto opInplace = qolt::NewOwner<qolt::InplaceEditSharedContent>();
    qolt::InplaceEditSharedContent* pInplace = opInplace.get();
    state->SetInplaceEditSharedContent(std::move(opInplace));
    // The same hand-back for the other content: the setter has to notice its own pointer, or
    // replacing would destroy the object just given.
    state->SetInplaceEditSharedContent(qolt::OwnerPtr<qolt::InplaceEditSharedContent>(pInplace));
    EXPECT_EQ(state->GetInplaceEditSharedContent(), pInplace);
    // Null is accepted and clears the slot.
    state->SetInplaceEditSharedContent(nullptr);
    EXPECT_EQ(state->GetInplaceEditSharedContent(), nullptr);
}
