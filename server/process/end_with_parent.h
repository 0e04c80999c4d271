// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// For the server's child programs: end when the server ends.
#pragma once

#include <sys/prctl.h>

#include <csignal>

namespace halvik::server {

// Asks the kernel to kill this process when the process that started it is gone: a child left
// without its server would run with no one to watch its time or read its report.
inline void endWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

}  // namespace halvik::server
