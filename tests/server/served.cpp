// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "served.h"

#include "bus/bus_value.h"
#include "halvik/unicode/encodings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace halvik::testing {

// Gives the tests a server on a private bus with a mail home of its own, and the helpers that call
// it, read its mail and block it. Commands run with the bus address and HOME from environment(),
// so they reach this server. Hold parks a script handler on a FIFO: the file "held" shows that it
// runs, and opening and closing "go" lets it end. restart destroys the old process first, because
// assigning a new one over it would start the second while the first still ran.
void Served::restart(ServerOptions options) {
    server_.reset();
    server_ = std::make_unique<ServerProcess>(bus, sink.home(), std::move(options));
}

Environment Served::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"HOME", sink.home().string()}};
}

CommandResult Served::busctl(std::vector<std::string> arguments) const {
    // The interface has the same name as the service, hence service twice. The caller's arguments
    // come after it, starting with the method.
    arguments.insert(arguments.begin(), {"busctl", "--user", "call", service, objectPath, service});
    return runCommand(arguments, environment());
}

CommandResult Served::client(const std::vector<std::string>& arguments, const std::string& input) const {
    std::vector<std::string> command{AGENT_CLIENT};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runCommand(command, environment(), input);
}

void Served::waitUntilIdle(std::chrono::seconds limit) const {
    // ASSERT leaves only this function, so after a failed wait the caller carries on with the
    // failure on record.
    ASSERT_EQ(client({"wait", "--timeout", std::to_string(limit.count())}).status, 0);
}

std::unique_ptr<sdbus::IConnection> Served::connect() const {
    return sdbus::createSessionBusConnectionWithAddress(bus.address());
}

std::vector<std::string> headersOf(const std::string& message) {
    std::vector<std::string> headers;
    // Without a blank line find gives npos, and substr then takes the whole message as headers.
    std::istringstream lines(message.substr(0, message.find("\r\n\r\n")));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A folded line keeps its leading blank when joined: "Subject: a" and " b" become
        // "Subject: a b".
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !headers.empty()) headers.back() += line;
        else headers.push_back(line);
    }
    return headers;
}

// The match is case-sensitive and needs a colon and a space after the name.
std::string header(const std::string& message, const std::string& name) {
    for (const std::string& line : headersOf(message))
        if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    return "<missing>";
}

void sendTexts(sdbus::IProxy& proxy, const std::string& method, const std::vector<std::string>& texts,
               bool expectReply) {
    auto call = proxy.createMethodCall(service, method);
    for (const std::string& text : texts) server::writeBusVariant(call, script::Value(decodeUtf8Replacing(text)));
    if (!expectReply) {
        call.dontExpectReply();
        proxy.callMethod(call);
        return;
    }
    // An answer nobody waits for: the call goes out now, its answer is dropped when it comes.
    proxy.callMethod(call, [](sdbus::MethodReply&, const sdbus::Error*) {});
}

bool answerOf(sdbus::MethodReply reply) {
    bool answer = false;
    reply >> answer;
    return answer;
}

void roundTripToTheBus(sdbus::IConnection& connection) {
    std::string busId;
    // The id is not used; only the wait for the reply matters.
    sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus")
        ->callMethod("GetId")
        .onInterface("org.freedesktop.DBus")
        .storeResultsTo(busId);
}

Hold::Hold() : script_(folder_.path() / "hold.lua") {
    // Opening a FIFO to read waits for a writer, and reading it waits until the writer closes.
    std::ofstream(script_) << "function hold(folder)\n"
                              "  io.open(folder .. '/held', 'w'):close()\n"
                              "  io.open(folder .. '/go'):read('a')\n"
                              "end\n";
    // The FIFO must exist before the handler opens it, which holds because both public
    // constructors delegate here before they queue the job.
    if (::mkfifo((folder_.path() / "go").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
}

Hold::Hold(const Served& served) : Hold() {
    const CommandResult queued =
        served.client({"script", script_.string(), "hold", "\"" + folder_.path().string() + "\""});
    if (queued.status != 0) throw std::runtime_error("the holding job was refused: " + queued.output);
    waitUntilHeld();
}

Hold::Hold(sdbus::IProxy& proxy) : Hold() {
    sendTexts(proxy, "executeScript", {script_.string(), "hold", folder_.path().string()});
}

void Hold::waitUntilHeld() const {
    if (!waitUntil([&] { return std::filesystem::exists(folder_.path() / "held"); }, std::chrono::seconds(30)))
        throw std::runtime_error("the holding job did not start");
}

void Hold::letGo() {
    const auto go = folder_.path() / "go";
    // Keeps the descriptor of the attempt that succeeded. Closing it sends no bytes but gives the
    // handler's read its end of file, so the handler returns.
    int writer = -1;
    // Without a reader yet, a non-blocking open fails (ENXIO) instead of waiting for ever.
    ASSERT_TRUE(waitUntil([&] { return (writer = ::open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
                          std::chrono::seconds(30)));
    ::close(writer);
}

void expectStillServes(const Served& served, bool withMail) {
    // The counter makes each subject unique within the process, so mail from earlier probes in the
    // same sink is not counted.
    static int probes = 0;
    const std::string token = "probe-" + std::to_string(++probes);
    const std::string busy = served.busctl({"stillBusy"}).output;
    EXPECT_TRUE(busy == "b true\n" || busy == "b false\n") << busy;

    TempDir folder;
    const auto script = folder.path() / "probe.lua";
    const auto ran = folder.path() / "ran";
    // The handler appends, so a job that ran twice would leave two lines and fail the comparison
    // below.
    std::ofstream(script)
        << "function probe(file) local out = io.open(file, 'a') out:write('ran\\n') out:close() end\n";
    const CommandResult queued = served.client({"script", script.string(), "probe", "\"" + ran.string() + "\""});
    EXPECT_EQ(queued.status, 0) << queued.output;
    if (withMail) {
        const CommandResult sent = served.client({"mail", "--to", "a@example.org", "--subject", token, "body"});
        EXPECT_EQ(sent.status, 0) << sent.output;
    }
    // Both the script's file and the sink are read only after the server is idle; sooner, the
    // queued jobs might not have run.
    served.waitUntilIdle();
    EXPECT_EQ(readFile(ran), "ran\n");
    if (!withMail) return;
    int delivered = 0;
    for (const std::string& message : served.sink.messages()) delivered += header(message, "Subject") == token;
    EXPECT_EQ(delivered, 1) << token;
}

}  // namespace halvik::testing
