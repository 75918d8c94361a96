// Sample planes start as zeros however their storage was used before.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "photocd/PcdPlane.h"

using photocd::PcdPlane;

namespace {

TEST(PcdPlane, AllocatingAgainGivesZerosAtEverySize) {
    // Sizes below and above the point where the allocator takes blocks from the system.
    for (const auto& [w, h] : {std::pair{3, 2}, std::pair{768, 512}, std::pair{3072, 2048}}) {
        PcdPlane plane;
        plane.allocate(w, h);
        for (uint8_t& s : plane.data)
            s = 0xA5;
        plane.allocate(w, h);
        ASSERT_EQ(plane.data.size(), size_t(w) * size_t(h));
        for (const uint8_t s : plane.data)
            ASSERT_EQ(s, 0) << w << "x" << h;
        PcdPlane moved = std::move(plane);
        EXPECT_TRUE(plane.empty());
        EXPECT_EQ(moved.row(h - 1)[w - 1], 0);
    }
}

} // namespace
