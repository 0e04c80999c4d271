// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Runs a check on each of the transcoder's kernels that this processor runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcode.h"

namespace halvik::testing_support {

// Runs `check` on every vector kernel of the transcoder and on the portable one, then goes back
// to the best.
template <typename Check>
void onEveryKernel(Check check) {
    const std::vector<std::string> kernels = detail::runnableTranscoderKernels();
    ASSERT_FALSE(kernels.empty());
    for (const std::string& kernel : kernels) {
        SCOPED_TRACE(kernel);
        ASSERT_TRUE(detail::useTranscoderKernel(kernel));
        check();
    }
    ASSERT_TRUE(detail::useTranscoderKernel(kernels.front()));
}

}  // namespace halvik::testing_support
