#pragma once
// A test program that includes this reads ahead on videos of every size: its
// fixtures are small, and small videos otherwise decode on the caller's thread.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/vfw.h"

namespace rvtest {

class ReadAheadEverywhere : public testing::Environment {
public:
    void SetUp() override { before_ = rv::setReadAheadLeastPixels(0); }
    void TearDown() override { rv::setReadAheadLeastPixels(before_); }

private:
    int64_t before_ = 0;
};

inline testing::Environment* const kReadAheadEverywhere = testing::AddGlobalTestEnvironment(new ReadAheadEverywhere);

}  // namespace rvtest
