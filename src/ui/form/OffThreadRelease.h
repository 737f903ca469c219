#pragma once

#include <memory>

// Drops `last` on a thread of its own, so that whatever it holds goes there; on this thread when no
// thread can be had.
void dropOffThread(std::shared_ptr<const void> last);

// `object` as the window holds it: when its last copy goes, the object itself is destroyed on a
// thread of its own, and nothing of it is touched on the way. Giving a log of a gigabyte back to the
// system would otherwise hold the window's thread when a new log replaces it. Weak pointers to the
// result expire with its last copy, as they would without.
template<typename T>
std::shared_ptr<const T> releasedOffThread(std::shared_ptr<const T> object)
{
    if (!object)
        return object;
    const T *raw = object.get();
    return std::shared_ptr<const T>(raw, [held = std::move(object)](const T *) mutable { dropOffThread(std::move(held)); });
}
