// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Words for how a child ended, for log entries.
#pragma once

#include <string>

namespace halvik::server {

// "SIGSEGV (Segmentation fault)" for SIGSEGV; "signal 77" for a number without a name.
[[nodiscard]] std::string signalName(int signal);

}  // namespace halvik::server
