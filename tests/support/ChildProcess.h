#pragma once
#include <functional>
#include <string>
#include <sys/types.h>

namespace corvid::test {

// What a forked child reported: its text and whether it ended normally.
struct ChildResult {
    bool exited = false; // ended by returning from the body (not by a signal)
    std::string text;    // what the body returned
};

// Runs body in a forked child of this test process and hands back the text it returns. With
// fileSizeLimit > 0 the child may not write a file beyond that many bytes (RLIMIT_FSIZE, with
// SIGXFSZ ignored): every write past it fails with EFBIG, the way writes fail on a full disk.
ChildResult RunInChild(const std::function<std::string()>& body, off_t fileSizeLimit = 0);

} // namespace corvid::test
