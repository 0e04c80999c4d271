// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/handler_call.h"

#include "halvik/script/conversion.h"
#include "halvik/unicode/case_mapping.h"

namespace halvik::script {

// The parameters travel as the direct object. Both executeFunction forms pass a list here, which
// Script::executeAppleEvent spreads into one argument per element.
Descriptor subroutineCallEvent(std::optional<std::u16string_view> handlerName, Descriptor directParameters) {
    const uint32_t processID[2] = {0, 2};
    Descriptor event = Descriptor::appleEvent(eventClassScript, eventIDSubroutineCall,
                                              Descriptor::withBytes(typeKernelProcessID, processID, sizeof processID),
                                              autoGenerateReturnID, anyTransactionID);
    // The name loses its case here, but the handler is still found: "OnOpen" travels as "onopen",
    // and the look-up falls back to a comparison that ignores case.
    if (handlerName) event.setParamDescriptor(Descriptor::text(lowercaseString(*handlerName)), keySubroutineName);
    event.setParamDescriptor(std::move(directParameters), keyDirectObject);
    return event;
}

static std::optional<Descriptor> call(Script& script, std::optional<std::u16string_view> name, ErrorInfo* error,
                                      Descriptor parameters) {
    // Checked before the script is touched, so a call without a name runs no script code.
    if (!name) {
        if (error) *error = {ErrorInfo::Stage::run, "no handler name was given", std::nullopt};
        return std::nullopt;
    }
    return script.executeAppleEvent(subroutineCallEvent(name, std::move(parameters)), error);
}

std::optional<Descriptor> executeFunction(Script& script, std::optional<std::u16string_view> name, ErrorInfo* error,
                                          const Value& param) {
    // Wrapping keeps a parameter that is itself a list whole: [1, 2] is sent as [[1, 2]] and
    // arrives as one argument.
    return call(script, name, error, Descriptor::list({appleEventDescriptor(param)}));
}

std::optional<Descriptor> executeFunction(Script& script, std::optional<std::u16string_view> name, ErrorInfo* error,
                                          std::span<const std::optional<Value>> params) {
    Descriptor parameters = Descriptor::list();
    for (const auto& param : params) {
        // The first empty entry ends the parameters, so (1, none, 3) passes only 1.
        if (!param) break;
        parameters.appendDescriptor(appleEventDescriptor(*param));
    }
    return call(script, name, error, std::move(parameters));
}

}  // namespace halvik::script
