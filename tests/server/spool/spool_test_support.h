// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What the spool tests share: jobs that hold every kind of value, a comparison to the bit, and a
// temporary folder.
#pragma once

#include "temp_dir.h"

#include "core/job_records.h"

#include <filesystem>
#include <string>
#include <vector>

namespace halvik::testing {

struct NamedJob {
    std::string name;
    server::JobRecord record;
};

// Mail and script jobs between them holding every kind of value the bus delivers, nested, with
// lone surrogates, -0.0, NaN payloads and mixed dictionary keys.
std::vector<NamedJob> sampleJobs();

// Equality to the bit: as Value's ==, but reals, dates and font sizes compare their bits, so
// -0.0 differs from 0.0 and a NaN equals the same NaN. Recursive: for shallow values only.
bool identical(const script::Value& a, const script::Value& b);
bool identical(const server::JobRecord& a, const server::JobRecord& b);

// The bytes of a file.
std::string contentOf(const std::filesystem::path& file);

}  // namespace halvik::testing
