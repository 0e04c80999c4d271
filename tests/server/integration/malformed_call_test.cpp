// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Calls the server cannot take as they come: wrong signatures, unknown members, values nested as
// deep as the bus passes, a 100 MB argument, callers that leave before their answer. Each is
// answered or refused, and the server serves on.
#include "served.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;

// A script whose handlers write what they were given into a file beside it: "text" the
// parameter itself, "size" its length.
struct Recorder {
    TempDir folder;
    std::filesystem::path script = folder.path() / "record.lua";
    std::filesystem::path record = folder.path() / "record";

    Recorder() {
        std::ofstream(script) << "local function write(what)\n"
                                 "  local out = assert(io.open([["
                              << record.string()
                              << "]], 'w'))\n"
                                 "  out:write(what)\n"
                                 "  out:close()\n"
                                 "end\n"
                                 "function text(param) write(param) end\n"
                                 "function size(param) write(tostring(#param)) end\n";
    }
};

// An executeScript call whose parameter is the text `innermost` inside `depth` variants (the
// argument's own variant counted).
sdbus::MethodCall nestedCall(sdbus::IProxy& proxy, const std::string& path, int depth, const std::string& innermost) {
    auto call = proxy.createMethodCall(service, "executeScript");
    call << sdbus::Variant(path) << sdbus::Variant(std::string("text"));
    for (int level = 1; level < depth; ++level) call.openVariant("v");
    call.openVariant("s");
    call << innermost;
    call.closeVariant();
    for (int level = 1; level < depth; ++level) call.closeVariant();
    return call;
}

TEST(MalformedCalls, AreRefusedAndTheServerServesOn) {
    Served served;
    struct Row {
        std::vector<std::string> call;  // after busctl's service and object
        std::string output;
    };
    const std::string interface = service;
    const Row rows[] = {
        {{objectPath, interface, "sendMail", "sss", "body", "subject", "a@example.org"},
         "Call failed: Invalid arguments 'sss' to call org.halvik.HalvikAgentServer.sendMail(), expecting 'vvv'.\n"},
        {{objectPath, interface, "sendMail", "vv", "s", "body", "s", "subject"},
         "Call failed: Invalid arguments 'vv' to call org.halvik.HalvikAgentServer.sendMail(), expecting 'vvv'.\n"},
        {{objectPath, interface, "sendMail", "vvvv", "s", "body", "s", "subject", "s", "a@example.org", "s", "more"},
         "Call failed: Invalid arguments 'vvvv' to call org.halvik.HalvikAgentServer.sendMail(), expecting 'vvv'.\n"},
        {{objectPath, interface, "executeScript"},
         "Call failed: Invalid arguments '' to call org.halvik.HalvikAgentServer.executeScript(), expecting 'vvv'.\n"},
        {{objectPath, interface, "stillBusy", "s", "now"},
         "Call failed: Invalid arguments 's' to call org.halvik.HalvikAgentServer.stillBusy(), expecting ''.\n"},
        {{objectPath, interface, "launch"},
         "Call failed: Unknown method launch or interface org.halvik.HalvikAgentServer.\n"},
        {{objectPath, "org.example.Elsewhere", "stillBusy"},
         "Call failed: Unknown method stillBusy or interface org.example.Elsewhere.\n"},
        {{"/org/halvik/Elsewhere", interface, "stillBusy"}, "Call failed: Unknown object '/org/halvik/Elsewhere'.\n"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> command = {"busctl", "--user", "call", service};
        command.insert(command.end(), row.call.begin(), row.call.end());
        SCOPED_TRACE(row.call[0] + " " + row.call[1] + " " + row.call[2] +
                     (row.call.size() > 3 ? " " + row.call[3] : ""));
        const CommandResult result = runCommand(command, served.environment());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, row.output);
        expectStillServes(served);
    }
    EXPECT_TRUE(served.sink.messages().empty());
    EXPECT_EQ(logOf(served.sink.home()), "");
}

// The bus refuses values nested past its limit by dropping the sender's connection; up to that
// limit, the server reads every level. The deepest value it passes is a job like any other.
TEST(MalformedCalls, VariantsNestedToTheBussLimit) {
    Served served;
    Recorder recorder;
    auto connection = served.connect();
    auto proxy = sdbus::createProxy(*connection, service, objectPath);
    int deepest = 0;
    std::string refusal;
    for (int depth = 1; depth <= 1000 && refusal.empty(); ++depth) {
        try {
            // Nothing at this path: the server reads the whole value, then refuses the job.
            EXPECT_FALSE(answerOf(proxy->callMethod(nestedCall(*proxy, "/nothing/here.lua", depth, "deep"))));
            deepest = depth;
        } catch (const sdbus::Error& e) {
            refusal = e.getName() + ": " + e.getMessage();
        }
    }
    std::cout << "[ MEASURED ] the bus passes " << deepest << " nested variants; one more: " << refusal << "\n";
    EXPECT_GE(deepest, 32) << "the protocol allows 32 levels of arrays and 32 of structs";
    EXPECT_TRUE(refusal.starts_with("org.freedesktop.DBus.Error.Disconnected:")) << refusal;
    expectStillServes(served);

    auto fresh = served.connect();
    auto freshProxy = sdbus::createProxy(*fresh, service, objectPath);
    EXPECT_TRUE(answerOf(freshProxy->callMethod(nestedCall(*freshProxy, recorder.script.string(), deepest, "deep"))));
    served.waitUntilIdle();
    EXPECT_EQ(readFile(recorder.record), "deep");
    EXPECT_EQ(logOf(served.sink.home()), "");
}

// The big argument: 100 MB, which passes the bus (the private bus allows the protocol's 128 MiB).
// Under AddressSanitizer, 10 MB: the bus library in the server reads a message in pieces of about
// 200 KB and reallocates its buffer for each, and the sanitizer's realloc copies every time, so
// reading costs the square of the size (100 MB took eight minutes there).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t bigArgumentSize = 10'000'000;
#else
constexpr size_t bigArgumentSize = 100'000'000;
#endif

// As a path nothing lies at, the big text is refused; as a parameter, the handler gets it whole.
TEST(MalformedCalls, BigArgument) {
    Served served;
    Recorder recorder;
    const std::string big(bigArgumentSize, 'x');
    struct Row {
        const char* what;
        std::string path, function, param;
        bool accepted;
        std::string recorded;
    };
    const Row rows[] = {
        {"as the path", big, "size", "x", false, ""},
        {"as the parameter", recorder.script.string(), "size", big, true, std::to_string(bigArgumentSize)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto connection = served.connect();
        auto proxy = sdbus::createProxy(*connection, service, objectPath);
        auto call = proxy->createMethodCall(service, "executeScript");
        call << sdbus::Variant(row.path) << sdbus::Variant(row.function) << sdbus::Variant(row.param);
        EXPECT_EQ(answerOf(proxy->callMethod(call, 120s)), row.accepted);
        served.waitUntilIdle();
        EXPECT_EQ(readFile(recorder.record), row.recorded);
        expectStillServes(served);
    }
    EXPECT_EQ(logOf(served.sink.home()), "");
}

// Callers that send a call and close their connection at once: when the server gets to a call
// whose caller has gone, the bus no longer knows who sent it, so the server cannot check the
// caller's user. Such a call is refused and logged with the advice to wait for the answer; the
// others are served. Either way each call leaves exactly one trace.
TEST(MalformedCalls, CallersThatLeaveBeforeTheirAnswer) {
    Served served;
    constexpr int callers = 200;
    for (int i = 0; i < callers; ++i) {
        auto connection = served.connect();
        auto proxy = sdbus::createProxy(*connection, service, objectPath);
        sendTexts(*proxy, "sendMail", {"body", "gone " + std::to_string(i), "a@example.org"}, true);
    }
    expectStillServes(served, true);
    const std::string log = logOf(served.sink.home());
    size_t refused = 0;
    for (size_t at = log.find("sendMail: CallerUnknown\n"); at != std::string::npos;
         at = log.find("sendMail: CallerUnknown\n", at + 1))
        ++refused;
    EXPECT_NE(log.find("left the bus before its user could be checked"), std::string::npos) << log;
    // The probe's mail, and one for each caller the server could still check.
    EXPECT_EQ(served.sink.messages().size() - 1 + refused, static_cast<size_t>(callers));
    std::cout << "[ MEASURED ] of " << callers << " callers that left at once, " << refused
              << " were gone before their call was served\n";
}

}  // namespace
}  // namespace halvik::testing
