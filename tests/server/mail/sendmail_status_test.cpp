// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Which sendmail exit statuses leave a mail worth another attempt: all but 64 to 68.
#include "mail/sendmail_status.h"

#include <gtest/gtest.h>

namespace halvik::server {
namespace {

TEST(SendmailStatus, OnlyTheRefusalsOfTheMailItselfArePermanent) {
    struct Row {
        int status;
        bool passes;
    };
    const Row rows[] = {
        {1, true},  {63, true}, {64, false}, {65, false}, {66, false}, {67, false}, {68, false},
        {69, true}, {74, true}, {75, true},  {78, true},  {127, true}, {137, true}, {-1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(sendmailStatusPasses(row.status), row.passes);
    }
}

}  // namespace
}  // namespace halvik::server
