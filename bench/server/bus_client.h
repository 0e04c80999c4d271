// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A plain sd-bus client connection to a test's private bus, for the server benchmarks.
#pragma once

#include "processes.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace halvik::bench {

inline constexpr const char* service = "org.halvik.HalvikAgentServer";
inline constexpr const char* objectPath = "/org/halvik/HalvikAgentServer";

// Connected; throws when it cannot be. Close with sd_bus_flush_close_unref.
inline sd_bus* connectTo(const testing::PrivateBus& bus) {
    sd_bus* client = nullptr;
    if (sd_bus_new(&client) < 0 || sd_bus_set_address(client, bus.address().c_str()) < 0 ||
        sd_bus_set_bus_client(client, 1) < 0 || sd_bus_start(client) < 0)
        throw std::runtime_error("cannot connect to the private bus");
    return client;
}

// The answers a batch of pipelined calls got so far.
struct Answers {
    int64_t answered = 0, accepted = 0;
};

inline int countReply(sd_bus_message* reply, void* userData, sd_bus_error*) {
    auto* answers = static_cast<Answers*>(userData);
    ++answers->answered;
    int result = 0;
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "b", &result) >= 0 && result)
        ++answers->accepted;
    return 0;
}

// Sends `batch` calls without waiting, then collects their answers: sendMail with `body` (to
// a@example.org), or stillBusy when `body` is null.
inline Answers callPipelined(sd_bus* bus, int64_t batch, const char* body) {
    Answers answers;
    for (int64_t i = 0; i < batch; ++i) {
        sd_bus_message* message = nullptr;
        sd_bus_message_new_method_call(bus, &message, service, objectPath, service, body ? "sendMail" : "stillBusy");
        if (body) sd_bus_message_append(message, "vvv", "s", body, "s", "Subject", "s", "a@example.org");
        sd_bus_call_async(bus, nullptr, message, countReply, &answers, 0);
        sd_bus_message_unref(message);
    }
    while (answers.answered < batch)
        if (sd_bus_process(bus, nullptr) == 0) sd_bus_wait(bus, UINT64_MAX);
    return answers;
}

}  // namespace halvik::bench
