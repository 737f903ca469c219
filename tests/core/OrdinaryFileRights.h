#pragma once

#include <sys/fsuid.h>
#include <sys/types.h>

// Takes this thread's file rights down to those of an ordinary user while it lives (the file-system
// user and group ids; other threads and other rights keep theirs), so that root too meets a refused
// write or read. Without root it changes nothing: the caller's rights are ordinary already.
class OrdinaryFileRights
{
public:
    static constexpr uid_t Nobody = 65534;

    OrdinaryFileRights() : m_gid(gid_t(::setfsgid(Nobody))), m_uid(uid_t(::setfsuid(Nobody))) { }
    ~OrdinaryFileRights()
    {
        ::setfsuid(m_uid);
        ::setfsgid(m_gid);
    }
    OrdinaryFileRights(const OrdinaryFileRights &) = delete;
    OrdinaryFileRights &operator=(const OrdinaryFileRights &) = delete;

    // Whether the change took: an invalid id changes nothing and returns the current one.
    static bool active() { return uid_t(::setfsuid(uid_t(-1))) == Nobody; }

private:
    gid_t m_gid;
    uid_t m_uid;
};
