// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The core reaching up into the spool: the layer test must refuse this file.
#pragma once

#include "core/job_records.h"
#include "spool/spool_folder.h"
