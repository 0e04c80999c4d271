// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The spool using the core, as it may: the layer test must take this file.
#pragma once

#include "core/job_records.h"
#include "halvik/types.h"
