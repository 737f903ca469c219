#include "core/base/BackgroundRelease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// An object that tells on which thread it was destroyed.
struct Told
{
    std::atomic<int> destroyed { 0 };
    std::thread::id where;

    std::shared_ptr<const int> make()
    {
        return std::shared_ptr<const int>(new int(1), [this](const int *value) {
            where = std::this_thread::get_id();
            delete value;
            destroyed.fetch_add(1);
        });
    }
};

} // namespace

TEST(BackgroundReleaseTest, TheLastOwnerLetsGoOnItsOwnThreadAndOthersKeepTheirs)
{
    Told sole, shared;
    BackgroundRelease release;
    release.release(sole.make());
    std::shared_ptr<const int> kept = shared.make();
    release.release(kept);
    release.waitIdle();
    EXPECT_EQ(sole.destroyed.load(), 1);
    EXPECT_NE(sole.where, std::this_thread::get_id());
    // Still owned here: handing over a copy takes nothing away.
    EXPECT_EQ(shared.destroyed.load(), 0);
    EXPECT_EQ(*kept, 1);
    kept.reset();
    EXPECT_EQ(shared.destroyed.load(), 1);
    release.release(nullptr);
    release.waitIdle();
}

TEST(BackgroundReleaseTest, WhatIsPendingAtTheEndIsLetGoOf)
{
    Told told;
    {
        BackgroundRelease release;
        for (int i = 0; i < 100; ++i)
            release.release(told.make());
    }
    EXPECT_EQ(told.destroyed.load(), 100);
    // Never started, it ends at once.
    BackgroundRelease unused;
}
