// The errno table and the names of host error numbers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "core/host/errors.h"

namespace {

// Errno values are turned into host statuses and statuses into names, each compared with a fixed
// expectation. Both lookups have a fallback for numbers they do not know: ERROR_GEN_FAILURE and
// "unknown error".
struct ErrnoCase {
    int error;
    host::Status expected;
};

TEST(HostStatusFromErrno, MapsEachKnownErrno) {
    // Several errnos share a status, such as EMFILE and ENFILE with 4. On Linux EAGAIN and
    // EWOULDBLOCK are the same number, so their two rows must agree.
    const ErrnoCase cases[] = {
        {ENOENT, 2},       {ENOTDIR, 3},        {EMFILE, 4},  {ENFILE, 4},       {EACCES, 5},   {EPERM, 5},
        {EISDIR, 5},       {EBADF, 6},          {ENOMEM, 8},  {EROFS, 19},       {EIO, 31},     {EAGAIN, 32},
        {EWOULDBLOCK, 32}, {EDEADLK, 32},       {EEXIST, 80}, {EINVAL, 87},      {EINTR, 95},   {ENOSPC, 112},
        {EDQUOT, 112},     {ENAMETOOLONG, 206}, {EXDEV, 17},  {EOWNERDEAD, 105}, {ERANGE, 111},
    };
    for (const ErrnoCase& c : cases) {
        EXPECT_EQ(host::StatusFromErrno(c.error), c.expected) << std::strerror(c.error);
    }
}

TEST(HostStatusFromErrno, UnknownErrnoIsGeneralFailure) {
    // Neither is a host condition: the caller learns only that the call failed.
    EXPECT_EQ(host::StatusFromErrno(ECHILD), host::ERROR_GEN_FAILURE);
    // An errno of 0 does not become success, so the conversion is only for calls already known to
    // have failed.
    EXPECT_EQ(host::StatusFromErrno(0), host::ERROR_GEN_FAILURE);
    EXPECT_EQ(host::StatusFromErrno(-1), host::ERROR_GEN_FAILURE);
}

TEST(HostStatusName, NamesNumbers) {
    EXPECT_STREQ(host::StatusName(0), "no error");
    EXPECT_STREQ(host::StatusName(2), "file not found");
    EXPECT_STREQ(host::StatusName(32), "sharing violation");
    EXPECT_STREQ(host::StatusName(126), "module not found");
    EXPECT_STREQ(host::StatusName(203), "environment variable not found");
    EXPECT_STREQ(host::StatusName(4242), "unknown error");
}

}  // namespace
