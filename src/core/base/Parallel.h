#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(0..count-1) at once, work(0) on this thread; rethrows the first failure once all have
// ended. A thread that cannot be had runs its share here afterwards.
template<typename Work>
void runInParallel(int count, Work &&work)
{
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    const auto guarded = [&](int k) {
        try {
            work(k);
        } catch (...) {
            failures[size_t(k)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    std::vector<int> inline_;
    for (int k = 1; k < count; ++k) {
        try {
            helpers.emplace_back(guarded, k);
        } catch (const std::system_error &) {
            inline_.push_back(k);
        }
    }
    guarded(0);
    for (const int k : inline_)
        guarded(k);
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}
