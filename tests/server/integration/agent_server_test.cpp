// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// agent-server end to end: the real program on a private bus, mail through msmtp to an SMTP
// sink, calls from agent-client, busctl and gdbus.
#include "served.h"

#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;

// Drives the running server through its bus interface and checks replies, delivered mail, the log
// and exit statuses. Each test builds its own Served, which bundles the bus, the server and the
// mail sink, so no queue, log or message carries over from one test to another. Calls go in
// through agent-client, busctl or gdbus, and an accepted job runs after its call has returned.
// Tests that look at the results of accepted jobs therefore first wait until the server is idle or
// has exited. With agent-client, status 0 means accepted, 1 refused and 2 input that it would not
// send.
TEST(AgentServer, CallsAndRefusals) {
    Served served;
    struct Row {
        std::vector<std::string> call;
        std::string output;
    };
    const Row rows[] = {
        {{"stillBusy"}, "b false\n"},
        {{"sendMail", "vvv", "(ov)", "/org/halvik/Kind/Null", "s", "", "s", "Subject", "s", "a@example.org"},
         "b false\n"},
        {{"sendMail", "vvv", "s", "Body", "(ov)", "/org/halvik/Kind/Null", "s", "", "s", "a@example.org"}, "b false\n"},
        {{"sendMail", "vvv", "s", "Body", "s", "Subject", "(ov)", "/org/halvik/Kind/Null", "s", ""}, "b false\n"},
        {{"executeScript", "vvv", "s", "/nothing/here.lua", "s", "run", "i", "1"}, "b false\n"},
        {{"executeScript", "vvv", "(ov)", "/org/halvik/Kind/Null", "s", "", "s", "run", "i", "1"}, "b false\n"},
        {{"executeScript", "vvv", "s", "/", "s", "run", "(ov)", "/org/halvik/Kind/Null", "s", ""}, "b false\n"},
        {{"stillBusy"}, "b false\n"},
        {{"sendMail", "vvv", "(ov)", "/org/halvik/Kind/Bogus", "s", "", "s", "S", "s", "a@example.org"},
         "Call failed: unknown kind \"Bogus\"\n"},
        {{"sendMail", "vvv", "(ov)", "/org/halvik/Kind/Date", "s", "yesterday", "s", "S", "s", "a@example.org"},
         "Call failed: a date must be a number of seconds since 1970\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call[0] + " " + (row.call.size() > 2 ? row.call[2] + row.call[3] : ""));
        EXPECT_EQ(served.busctl(row.call).output, row.output);
    }
    EXPECT_TRUE(served.sink.messages().empty());
}

TEST(AgentServer, IntrospectionMatchesTheInterfaceFile) {
    // The server has to be running, because the description is fetched from the live object and
    // not from a file.
    Served served;
    CommandResult introspection =
        runCommand({"gdbus", "introspect", "--session", "--dest", service, "--object-path", objectPath, "--xml"},
                   served.environment());
    const std::string file = readFile(SOURCE_DIR "/server/org.halvik.HalvikAgentServer.xml");
    // The methods' arguments in order, then the properties in any order, as "<interface> <what>".
    const std::regex member(
        R"re(<interface name="([\w.]+)">|<arg type="(\w+)" name="(\w+)" direction="(\w+)"/>|)re"
        R"re(<property (?:type="([^"]+)" name="(\w+)"|name="(\w+)" type="([^"]+)") access="read")re");
    // The interfaces in any order, too.
    auto membersOf = [&](const std::string& xml) {
        // Arguments go into a vector because their order is part of the interface. Properties go
        // into a set, which sorts them, so the two sources may list them differently.
        std::vector<std::string> found;
        std::set<std::string> properties;
        std::string interface;
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), member); it != std::sregex_iterator(); ++it) {
            // Matches for arguments and properties do not carry their interface, so the last one
            // opened is remembered for them.
            if ((*it)[1].matched) interface = it->str(1);
            // Drops the standard interfaces, such as org.freedesktop.DBus.Properties, which a live
            // object may report and the file need not describe.
            if (interface.find("org.halvik.") != 0) continue;
            if ((*it)[2].matched)
                found.push_back(interface + " arg " + it->str(2) + " " + it->str(3) + " " + it->str(4));
            // The pattern accepts type and name in either order, with groups 5 and 6 for type
            // first and 7 and 8 for name first. Both branches write name before type, so equal
            // properties give equal text.
            if ((*it)[5].matched) properties.insert(interface + " property " + it->str(6) + " " + it->str(5));
            if ((*it)[7].matched) properties.insert(interface + " property " + it->str(7) + " " + it->str(8));
        }
        // Sorts by interface name alone, the text before the first space. The sort must be stable,
        // or arguments of one interface could change places and a wrong order would go unnoticed
        // or a right one fail.
        std::stable_sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
            return a.substr(0, a.find(' ')) < b.substr(0, b.find(' '));
        });
        found.insert(found.end(), properties.begin(), properties.end());
        return found;
    };
    EXPECT_EQ(membersOf(introspection.output), membersOf(file));
    // Two empty lists would be equal too, so the count proves that the pattern still matches
    // something. It has to be raised when the interface file gains an argument or property.
    EXPECT_EQ(membersOf(file).size(), 19u);
}

// The status, as agent-client shows it to the owner; others may not read it.
TEST(AgentServer, Status) {
    Served served;
    // Keeps a script job running while the status is read, so that the line about the running job
    // has known content.
    Hold hold(served);
    // An address without a domain is refused at once. It leaves no queued mail but does leave the
    // entry expected under the last failures.
    ASSERT_EQ(served.client({"mail", "--to", "ann@", "--subject", "Nowhere", "body"}).status, 1);
    const CommandResult status = served.client({"status"});
    EXPECT_EQ(status.status, 0);
    // regex_match has to cover the whole output, so an additional or missing line fails the test.
    // Only the paths, the time and the kind of job containment may vary between machines.
    EXPECT_TRUE(std::regex_match(
        status.output,
        std::regex(R"(queued script jobs: 0\nqueued mail jobs: 0\nrunning: "hold" of .*/hold\.lua\n)"
                   R"(deferred mail: none\nfailed mail: none\n)"
                   R"(spool folder: .*/\.local/state/halvik/spool\njob containment: (supervisor|cgroup /.*)\n)"
                   R"(last failures:\n)"
                   R"(  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d sendMail: InvalidRecipients\n)"
                   R"(    "ann@" has no domain; the mail "Nowhere" to ann@ was refused\.\n)")))
        << status.output;
    // Released before the possible skip below, which leaves the test function.
    hold.letGo();
    // Changing to another user with setpriv takes root. The checks above have already run by then,
    // so a skip only loses the part about foreign readers.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to read as another user";
    const CommandResult asNobody = runCommand({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                               "busctl", "--address=" + served.bus.address(), "get-property", service,
                                               objectPath, service + ".Status", "SpoolFolder"});
    EXPECT_NE(asNobody.status, 0);
    EXPECT_NE(asNobody.output.find("Access denied"), std::string::npos) << asNobody.output;
}

TEST(AgentServer, DeliversPlainText) {
    Served served;
    // The subject tries to smuggle in a Bcc header through a line break, and the final dash makes
    // the client read the body from its standard input.
    CommandResult sent = served.client({"mail", "--to", "Jörg Müller <joerg@example.org>, bea@example.org", "--subject",
                                        "Grüße\r\nBcc: evil@example.org", "-"},
                                       "Hallo Jörg,\nwie geht's?\n");
    ASSERT_EQ(sent.status, 0) << sent.output;
    // The client returns once the mail is accepted, so reading the sink without this wait could
    // find it still empty.
    served.waitUntilIdle();
    const auto messages = served.sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& message = messages[0];
    // The recipients handed to the transport are bare addresses, without the display name, and the
    // address from the subject is not among them.
    EXPECT_EQ(header(message, "X-Sink-Recipients"), "joerg@example.org, bea@example.org");
    // The line break cannot start a header of its own: it became a space inside the subject.
    EXPECT_EQ(header(message, "Subject"), "=?utf-8?B?R3LDvMOfZQ==?= Bcc: evil@example.org");
    EXPECT_EQ(header(message, "To"), "=?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.org>, bea@example.org");
    EXPECT_EQ(header(message, "Content-Type"), "text/plain; charset=utf-8");
    // The header helper gives <missing> for a header that is not there, which sets it apart from
    // an empty one.
    EXPECT_EQ(header(message, "Bcc"), "<missing>");
    // The blank line in front ties the match to the start of the body. The body is
    // quoted-printable: ö is the UTF-8 bytes C3 B6 and becomes =C3=B6, the question mark becomes
    // =3F, and the line feed from the input becomes CR LF.
    EXPECT_NE(message.find("\r\n\r\nHallo J=C3=B6rg,\r\nwie geht's=3F"), std::string::npos) << message;
    EXPECT_EQ(logOf(served.sink.home()), "");
}

TEST(AgentServer, DeliversAttributedTextAsAlternative) {
    Served served;
    // The run starts at 3 and has length 5, which in "Hi <Ann>" covers exactly "<Ann>", angle
    // brackets included.
    CommandResult sent = served.client(
        {"mail", "--to", "ann@example.org", "--subject", "Rich", "--json",
         R"({"$attributedText": {"string": "Hi <Ann>", "runs": [{"location": 3, "length": 5, "bold": true, "link": "https://example.org/?a=1&b=2"}]}})"});
    ASSERT_EQ(sent.status, 0) << sent.output;
    served.waitUntilIdle();
    const auto messages = served.sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& message = messages[0];
    EXPECT_EQ(header(message, "Subject"), "Rich");
    EXPECT_EQ(header(message, "To"), "ann@example.org");
    // Only the start is compared, because a multipart type is followed by its boundary parameter.
    EXPECT_TRUE(header(message, "Content-Type").starts_with("multipart/alternative;")) << message;
    EXPECT_NE(message.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
    EXPECT_NE(message.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    // The plain part keeps the angle brackets as they are, while the HTML part must escape them
    // and the ampersand in the link.
    EXPECT_NE(message.find("Hi <Ann>"), std::string::npos) << message;
    EXPECT_NE(message.find("Hi <a href=\"https://example.org/?a=1&amp;b=2\"><b>&lt;Ann&gt;</b></a>"), std::string::npos)
        << message;
    // The client's headers are Subject and To; the rest is MIME structure and the transport's.
    std::set<std::string> names;
    // Reduces each header to its name, the text before the first colon.
    for (const std::string& line : headersOf(message)) names.insert(line.substr(0, line.find(':')));
    // Comparing complete sets makes an unexpected header fail the test as well as a missing one.
    // Order and repetition are not compared.
    EXPECT_EQ(names, (std::set<std::string>{"X-Sink-Recipients", "Subject", "To", "Date", "Mime-Version",
                                            "Content-Type", "From", "Message-ID"}));
}

// A bus string ends at U+0000: the client refuses such text rather than send it cut off.
TEST(AgentClient, RefusesTextHoldingUPlus0000) {
    Served served;
    const std::string script = (served.sink.home() / "job.lua").string();
    // The script exists and defines the function, so a refusal can only come from the text of the
    // parameter.
    std::ofstream(script) << "function job() end\n";
    const std::string inJson = "agent-client: the JSON value holds U+0000 in ";
    struct Row {
        std::vector<std::string> arguments;
        std::string input;
        std::string output;
    };
    const Row rows[] = {
        {{"script", script, "job", R"({"name": "Ann\u0000Bcc"})"},
         "",
         inJson + "a string, which a bus string cannot carry\n"},
        {{"script", script, "job", R"(["\u0000"])"}, "", inJson + "a string, which a bus string cannot carry\n"},
        {{"script", script, "job", R"({"a\u0000b": 1})"}, "", inJson + "a key, which a bus string cannot carry\n"},
        {{"script", script, "job", R"({"$url": "https://example.org/\u0000"})"},
         "",
         inJson + "a string, which a bus string cannot carry\n"},
        {{"mail", "--to", "a@example.org", "--subject", "S", "--json", R"({"$attributedText": {"string": "\u0000"}})"},
         "",
         inJson + "a string, which a bus string cannot carry\n"},
        {{"mail", "--to", "a@example.org", "--subject", "S", "--json", "-"},
         std::string("\"ok\"\0\"cut\"", 10),
         "agent-client: the JSON text holds a NUL byte, which a bus string cannot carry\n"},
        {{"mail", "--to", "a@example.org", "--subject", "S", "-"},
         std::string("body\0cut", 8),
         "agent-client: the mail body holds a NUL byte, which a bus string cannot carry\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        const CommandResult result = served.client(row.arguments, row.input);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, row.output + "Try agent-client --help.\n");
    }
    // A queued or running job would make this true, so none of the refused texts got as far as the
    // server's queue.
    EXPECT_EQ(served.busctl({"stillBusy"}).output, "b false\n");
}

TEST(AgentServer, OnlyItsOwnUserMayCall) {
    Served served;
    // Supplementary groups are dropped as well, so the call keeps no group rights of the user who
    // runs the tests.
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    struct Row {
        std::vector<std::string> command;
        std::string output;
    };
    // The bus address is given in each command, since these run without the environment of the
    // Served. The expected "Only user 0" is right because the rows are only compared when the test
    // runs as root.
    const Row rows[] = {
        {{"busctl", "--address=" + served.bus.address(), "call", service, objectPath, service, "stillBusy"},
         "Call failed: Access denied\n"},  // busctl's words for AccessDenied
        {{AGENT_CLIENT, "--address", served.bus.address(), "mail", "--to", "a@example.org", "--subject", "S", "b"},
         "agent-client: the call to agent-server failed: Only user 0 may call this server "
         "(org.freedesktop.DBus.Error.AccessDenied)\n"},
        {{"busctl", "--address=" + served.bus.address(), "call", service, objectPath, service + ".Queue", "Flush"},
         "Call failed: Access denied\n"},
        {{"busctl", "--address=" + served.bus.address(), "call", service, objectPath, service + ".Queue", "Retry", "t",
          "1"},
         "Call failed: Access denied\n"},
    };
    if (::getuid() != 0) GTEST_SKIP() << "needs root to call as another user";
    // The build tree may lie in a folder that other users cannot enter (a private temporary
    // folder, say); then only the system's busctl can call as nobody.
    std::vector<std::string> clientHelp = asNobody;
    // Tries the client with a harmless option first, so that a folder nobody cannot enter is not
    // mistaken for a refusal by the server.
    clientHelp.insert(clientHelp.end(), {AGENT_CLIENT, "--help"});
    const bool clientRunsAsNobody = runCommand(clientHelp).status == 0;
    for (const Row& row : rows) {
        if (row.command.front() == AGENT_CLIENT && !clientRunsAsNobody) {
            std::cout << "[  NOTE    ] nobody cannot run " << AGENT_CLIENT
                      << " in this build tree; checked with busctl only\n";
            // Skips this row only. GTEST_SKIP would leave the test and lose the busctl rows that
            // follow.
            continue;
        }
        std::vector<std::string> command = asNobody;
        command.insert(command.end(), row.command.begin(), row.command.end());
        CommandResult result = runCommand(command);
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(result.output, row.output);
    }
    // The owner still gets an answer after the refusals, and no foreign call has left a job
    // behind.
    EXPECT_EQ(served.busctl({"stillBusy"}).output, "b false\n");
    EXPECT_TRUE(served.sink.messages().empty());
}

TEST(AgentServer, SecondCopyCannotOwnTheNameAndExits) {
    Served served;
    // Shares the bus and home of the first server, so both want the same name. The flag says that
    // this copy is not expected to get it.
    ServerProcess second(served.bus, served.sink.home(), {.expectName = false});
    // No stop signal is involved: the copy has to end by itself, with status 1.
    EXPECT_EQ(second.signal(0), 1);
    EXPECT_EQ(second.errors(),
              "Failed to own name org.halvik.HalvikAgentServer: Failed to request bus name (File exists)\n");
    EXPECT_EQ(served.busctl({"stillBusy"}).output, "b false\n");  // the first one still answers
}

TEST(AgentServer, StopSignalWorksOffTheQueue) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Created anew for each signal, because the server is gone once it has been stopped.
        Served served;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(served.client({"mail", "--to", "a@example.org", "--subject", std::to_string(i), "body"}).status,
                      0);
        EXPECT_EQ(served.server().signal(signal), 0);
        // Read without waiting for idleness, as the server has already exited and must have
        // delivered everything before that.
        const auto messages = served.sink.messages();
        ASSERT_EQ(messages.size(), 5u);
        // Comparing by position also checks that mail leaves in the order in which it was
        // accepted.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(header(messages[static_cast<size_t>(i)], "Subject"), std::to_string(i));
        EXPECT_FALSE(nameHasOwner(served.bus, service));
        EXPECT_EQ(logOf(served.sink.home()), "");
    }
}

TEST(AgentServer, RunsScriptHandlers) {
    Served served;
    const auto home = served.sink.home();
    // The script appends, so the runs from source and from bytecode each leave a line of their
    // own.
    std::ofstream(home / "greet.lua") << "function Greet(param)\n"
                                         "  local out = io.open(os.getenv('HOME') .. '/greeted.txt', 'a')\n"
                                         "  out:write(param.name, ' ', #param.tags, '\\n')\n"
                                         "  out:close()\n"
                                         "end\n";
    // Bytecode only loads in the Lua version that made it, so this compiler has to match the
    // interpreter of the server.
    ASSERT_EQ(runCommand({"luac5.4", "-o", (home / "greet.luac").string(), (home / "greet.lua").string()}).status, 0);
    for (const char* file : {"greet.lua", "greet.luac"}) {
        // The file defines Greet and the call asks for GREET, so the function must be found
        // regardless of case.
        CommandResult sent =
            served.client({"script", (home / file).string(), "GREET", R"({"name": "Ann", "tags": [1, 2, 3]})"});
        ASSERT_EQ(sent.status, 0) << sent.output;
    }
    served.waitUntilIdle();
    EXPECT_EQ(readFile(home / "greeted.txt"), "Ann 3\nAnn 3\n");
    EXPECT_EQ(logOf(home), "");
}

TEST(AgentServer, ScriptFailuresAreLogged) {
    Served served;
    const auto home = served.sink.home();
    std::ofstream(home / "boom.lua") << "function boom() error('kaput') end\n";
    std::ofstream(home / "broken.lua") << "function broken( end\n";
    // The length of 11 keeps the leading NUL, at which a string built from the bare literal would
    // end and leave the file empty.
    std::ofstream(home / "binary.lua") << std::string("\x00\xff\xfe garbage", 11);
    struct Row {
        const char* file;
        const char* function;
        std::string entry;  // after the date
    };
    // Only the first row pins the message of the error itself, with file and line. The others stop
    // after the kind of failure, so the wording that follows may vary.
    const Row rows[] = {
        {"boom.lua", "boom", "executeFirstScript: RunFailed\n" + (home / "boom.lua").string() + ":1: kaput\n"},
        {"boom.lua", "missing", "executeFirstScript: RunFailed\n"},
        {"broken.lua", "broken", "executeFirstScript: CompileFailed\n"},
        {"binary.lua", "x", "executeFirstScript: LoadFailed\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file + std::string(" ") + row.function);
        // The log grows from row to row, so its earlier text is remembered and cut off below. It
        // is read ahead of the refused call, so that call must not add an entry either, or the
        // comparison would meet the wrong one.
        const std::string before = logOf(home);
        ASSERT_EQ(served.client({"script", (home / row.file).string(), row.function, "null"}).status, 1)
            << "null is the absent parameter: refused";
        ASSERT_EQ(served.client({"script", (home / row.file).string(), row.function, "[]"}).status, 0);
        served.waitUntilIdle();
        const std::string entry = logOf(home).substr(before.size());
        EXPECT_TRUE(std::regex_search(entry, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )"))) << entry;
        // The date takes 10 characters, the time 8 and the two spaces 2, so the entry proper
        // starts at 20. Only as much as the row gives is compared.
        EXPECT_EQ(entry.substr(20, std::string(row.entry).size()), row.entry) << entry;
    }
}

// A second stop signal ends the server at once, the delivery it runs included; the jobs it did
// not finish stay in the spool, and the next start delivers each of them once.
TEST(AgentServer, SecondStopSignalLeavesTheRestInTheSpool) {
    Served served;
    // A mail server that takes the connection and never answers holds the first delivery.
    SilentPort silent;
    // Keeps the former msmtp settings, which are needed again for the second half of the test.
    const std::string settings = pointMsmtpAt(served.sink.home(), silent.port());
    for (const char* subject : {"one", "two", "three"})
        ASSERT_EQ(served.client({"mail", "--to", "a@example.org", "--subject", subject, "body"}).status, 0);
    // The signals must arrive while a delivery is under way. Sent earlier, they could meet a
    // server that has not begun to send.
    ASSERT_TRUE(silent.connected(30s)) << "sendmail never connected";
    // Two different signals: a second one of the same number could merge with the first.
    served.server().signal(SIGTERM, false);
    // False keeps the call from waiting for the exit, so that the second signal follows while the
    // server is still stopping. The next line then collects the exit status.
    served.server().signal(SIGINT, false);
    EXPECT_EQ(served.server().signal(0), 0);
    EXPECT_TRUE(served.sink.messages().empty());
    // All three count as left, the interrupted first delivery included, since none of them was
    // completed.
    EXPECT_TRUE(logOf(served.sink.home())
                    .ends_with(" stop: JobsLeft\n0 script jobs and 3 mail jobs stay in the spool "
                               "and run when the server starts again.\n"))
        << logOf(served.sink.home());

    // Has to happen before the restart, or the new server would send its mail to the silent port
    // again.
    std::ofstream(served.sink.home() / ".msmtprc") << settings;
    served.restart();
    served.waitUntilIdle();
    // A multiset keeps duplicates, so a job delivered twice would show up here, where a set would
    // hide it. The order of delivery is left open.
    std::multiset<std::string> subjects;
    for (const std::string& message : served.sink.messages()) subjects.insert(header(message, "Subject"));
    EXPECT_EQ(subjects, (std::multiset<std::string>{"one", "three", "two"}));
}

// The README's busctl and gdbus examples, run as they stand.
TEST(AgentServer, ReadmeExamples) {
    Served served;
    const std::string readme = readFile(SOURCE_DIR "/README.md");
    // Gives the script examples a file and function to call.
    std::ofstream(served.sink.home() / "hello.lua") << "function greet(name) end\n";
    std::vector<std::string> examples;
    std::istringstream lines(readme);
    // An example is picked up only when it stands on one line and starts at its beginning.
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("busctl --user call") || line.starts_with("gdbus call")) examples.push_back(line);
    // Keeps the test from passing with nothing to run when the README is reworded.
    ASSERT_GE(examples.size(), 4u);
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        // The examples use shell quoting, so a shell runs them, and the environment leads them to
        // the private bus.
        CommandResult result = runCommand({"bash", "-c", example}, served.environment());
        EXPECT_EQ(result.status, 0) << result.output;
        // Both tools write a boolean in their own way. False is accepted too, as it is the regular
        // answer of stillBusy on an idle server, so the mail check at the end shows that at least
        // one example had an effect.
        EXPECT_TRUE(result.output == "b true\n" || result.output == "(true,)\n" || result.output == "b false\n" ||
                    result.output == "(false,)\n")
            << result.output;
    }
    served.waitUntilIdle();
    EXPECT_FALSE(served.sink.messages().empty());
}

}  // namespace
}  // namespace halvik::testing
