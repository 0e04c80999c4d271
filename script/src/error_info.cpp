// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/error_info.h"

namespace halvik::script {

const char* stageName(ErrorInfo::Stage stage) {
    switch (stage) {
        case ErrorInfo::Stage::load: return "load";
        case ErrorInfo::Stage::compile: return "compile";
        case ErrorInfo::Stage::run: return "run";
    }
    // A stage that matches none of the cases ends up here and is named like a run.
    return "run";
}

}  // namespace halvik::script
