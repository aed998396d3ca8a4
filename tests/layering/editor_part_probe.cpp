// A source that includes a header of the editor's family session and one of its conversations.
// The conversations' include path compiles it; compiled with the include path of the views, which
// do not link the conversations, it must fail on that header and on nothing else.
#include "FamilySession.h"
#include "FamilyEditConversation.h"

int EditorPartProbe()
{
    return static_cast<int>(sizeof(cv::FamilyEditConversation) + sizeof(cv::FamilySession));
}
