#include "ui/form/OffThreadRelease.h"

#include <system_error>
#include <thread>
#include <utility>

void dropOffThread(std::shared_ptr<const void> last)
{
    if (!last)
        return;
    try {
        std::thread([held = std::move(last)]() mutable { held.reset(); }).detach();
    } catch (const std::system_error &) {
        // The thread's function, and what it held, went with the failure: here, then.
    }
}
