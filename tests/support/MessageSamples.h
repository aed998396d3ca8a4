#pragma once
// One object of every content class with every field set to a value that differs from the
// default, and the check that a decoded object carries all of them. Shared by the round-trip
// tests and the fuzz seed writer.
#include "qolt/NdbObject.h"

#include <functional>
#include <string>
#include <vector>

namespace corvid::test {

struct MessageSample {
    std::wstring className;
    std::function<qolt::OwnerPtr<qolt::NdbObject>()> make;
    // Adds a gtest failure for every field of the decoded object that differs from make().
    std::function<void(const qolt::NdbObject& decoded)> check;
    // QueryObject(<the class>::ClassType()) on any object.
    std::function<const void*(const qolt::NdbObject& object)> query;
};

const std::vector<MessageSample>& MessageSamples();

} // namespace corvid::test
