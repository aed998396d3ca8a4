// Handing the signed-in user's data to the family editor.
#pragma once

namespace cv {

// Hands the signed-in user's data to the family editor. Exported; GUI thread.
class UserDataSharedContentSender {
public:
    // With a family editor registered: its first record gets the user data as UserData
    // (function type 3, operation 13), or, when that record is this very process, the local
    // usage-logging client takes them; true. Without one: a family editor is started minimised
    // (waiting for it to be ready) and nothing is sent; the answer is that start's result.
    static bool SendUserDataToFamilyProcess();
};

} // namespace cv
