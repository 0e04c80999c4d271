// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Calling a script's handler by name with converted parameters, through a subroutine-call event.
#pragma once

#include "halvik/script/descriptor.h"
#include "halvik/script/error_info.h"
#include "halvik/script/script.h"
#include "halvik/script/value.h"

#include <optional>
#include <span>
#include <string_view>

namespace halvik::script {

// The subroutine-call event: class 'ascr', ID 'psbr', target 'kpid' over the 32-bit values 0 and 2,
// return ID -1, transaction ID 0, 'snam' the text of the handler name lower-cased (root locale),
// '----' the given list. Without a name the event has no 'snam'.
[[nodiscard]] Descriptor subroutineCallEvent(std::optional<std::u16string_view> handlerName,
                                             Descriptor directParameters);

// Calls the handler with one parameter, converted by appleEventDescriptor. The handler's result
// descriptor, or std::nullopt with `error` (may be null) filled when the call fails, including a
// missing handler name.
[[nodiscard]] std::optional<Descriptor> executeFunction(Script& script, std::optional<std::u16string_view> name,
                                                        ErrorInfo* error, const Value& param);
// The same with the parameters in order up to the first absent one (an absent first parameter
// gives an empty parameter list).
[[nodiscard]] std::optional<Descriptor> executeFunction(Script& script, std::optional<std::u16string_view> name,
                                                        ErrorInfo* error, std::span<const std::optional<Value>> params);

}  // namespace halvik::script
