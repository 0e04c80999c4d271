// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The lists of deferred and failed mail as the Status interface carries them: the number of
// such mails and the first mailListLimit of them, by id, so that a list always fits in one bus
// message.
#pragma once

#include <sdbus-c++/Types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvik::server {

inline constexpr size_t mailListLimit = 1000;

// "(tssuxs)": id, subject, recipients, failed attempts, next try (seconds since 1970, UTC),
// the last attempt's failure.
using DeferredMailEntry = sdbus::Struct<uint64_t, std::string, std::string, uint32_t, int64_t, std::string>;
// "(tssxus)": id, subject, recipients, when it failed for good (seconds since 1970, UTC),
// attempts, why.
using FailedMailEntry = sdbus::Struct<uint64_t, std::string, std::string, int64_t, uint32_t, std::string>;

// "(ua(tssuxs))" and "(ua(tssxus))": how many there are, and the first mailListLimit.
template <class Entry>
using MailList = sdbus::Struct<uint32_t, std::vector<Entry>>;
inline constexpr const char* deferredMailsSignature = "(ua(tssuxs))";
inline constexpr const char* failedMailsSignature = "(ua(tssxus))";

}  // namespace halvik::server
