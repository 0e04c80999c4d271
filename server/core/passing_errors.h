// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Which system errors a later attempt may not meet again, so that the job that met one is tried
// again instead of being given up.
#pragma once

#include <cerrno>

namespace halvik::server {

// A job program that could not be started for want of processes, memory or descriptors, or
// because its file was being replaced (a package upgrade): EAGAIN, ENOMEM, EMFILE, ENFILE,
// ENOBUFS, ETXTBSY, EINTR. Anything else (ENOENT, EACCES, ENOEXEC, ...) stays until someone
// mends it.
[[nodiscard]] constexpr bool startFailurePasses(int error) {
    switch (error) {
        case EAGAIN:
        case ENOMEM:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ETXTBSY:
        case EINTR: return true;
        default: return false;
    }
}

// A write to the spool that failed because its file system was full, over quota or read-only
// for a while (ENOSPC, EDQUOT, EROFS).
[[nodiscard]] constexpr bool spoolWriteFailurePasses(int error) {
    return error == ENOSPC || error == EDQUOT || error == EROFS;
}

}  // namespace halvik::server
