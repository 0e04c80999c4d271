// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// agent-client: hands mail and script jobs to agent-server on the session bus, asks whether it is
// busy and what it is doing, and acts on its deferred and failed mail.
#include "bus/bus_names.h"
#include "bus/bus_value.h"
#include "bus/mail_lists.h"
#include "halvik/unicode/encodings.h"
#include "json_value.h"
#include "version_text.h"

#include <sdbus-c++/sdbus-c++.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using halvik::decodeUtf8Replacing;
using halvik::script::Value;
namespace server = halvik::server;

// These numbers are the exit statuses listed in the usage text, so the two must change together.
// The enum is unscoped so that handlers can return its values as int.
enum ExitCode { accepted = 0, refused = 1, usageError = 2, callFailed = 3, timedOut = 4 };

constexpr const char* usage = R"(Usage: agent-client [--address BUS-ADDRESS] COMMAND [ARGUMENTS]

Hands jobs to agent-server (org.halvik.HalvikAgentServer on the session bus).

Commands:
  mail --to RECIPIENTS --subject SUBJECT [--json] [BODY]
        Queue a mail. RECIPIENTS is an address list ("Ann <ann@example.org>, bob@example.org").
        BODY is the text; without BODY, or with "-", it is read from standard input. With
        --json the body is a JSON value instead, such as attributed text:
        '{"$attributedText": {"string": "Hi Ann", "runs": [{"location": 3, "length": 3, "bold": true}]}}'
  script PATH FUNCTION PARAM
        Queue a script job: call the handler FUNCTION of the Lua script at PATH (a global
        function of that name, in any case) with PARAM, a JSON value. Special kinds:
        {"$date": "2006-03-07T14:05:09Z"}, {"$url": "https://example.org/"}, {"$set": [...]}, {"$data": "<base64>"},
        {"$attributedText": {...}}, {"$dictionary": [[key, value], ...]}.
  busy  Print "true" while the server has work queued, else "false" (deferred mail waiting
        for its next try does not count).
  status
        Print what the server is doing: the jobs queued and running, the deferred mail (id,
        next try, attempts, subject, recipients, last failure) and the failed mail (id, when,
        subject, recipients, why), its spool folder and its last failures.
  wait [--timeout SECONDS]
        Return once the server is idle; deferred mail does not hold it up.
  flush Try every deferred mail now, and print how many.
  retry ID
        Queue the failed mail ID (as status lists it) again, with its attempts and its give-up
        time counted afresh.

Options:
  --address BUS-ADDRESS  talk to the bus at this address instead of the session bus
  -h, --help             show this help
  --version              show the version and the licence

Exit status: 0 done or accepted, 1 the server refused the job (or retry: no failed mail has that
id), 2 wrong usage or bad JSON, 3 the server could not be reached or failed, 4 wait timed out.
)";

// Thrown for a wrong command line or bad JSON; main turns it into exit status 2 with a hint at
// --help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The command line after the command word, taken apart into options and positional words.
class Arguments {
public:
    // Copies the words because `option` and `flag` erase what they take, until `positional` finds
    // only the rest.
    explicit Arguments(std::span<char* const> words) : words_(words.begin(), words.end()) {}

    // The value of --name, removed from the words; std::nullopt when it is not there.
    std::optional<std::string> option(const std::string& name) {
        for (size_t i = 0; i < words_.size(); ++i) {
            // Only the first occurrence is taken. A repeated --to stays among the words, and
            // `positional` then rejects it as an unknown option.
            if (words_[i] != name) continue;
            if (i + 1 == words_.size()) throw UsageError(name + " needs a value");
            // The next word is the value whatever it looks like, even when it begins with "--". It
            // is copied before the erase, which shifts the later words down.
            std::string value = words_[i + 1];
            words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i),
                         words_.begin() + static_cast<std::ptrdiff_t>(i + 2));
            return value;
        }
        return std::nullopt;
    }
    bool flag(const std::string& name) {
        for (size_t i = 0; i < words_.size(); ++i)
            if (words_[i] == name) {
                words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        return false;
    }
    // The remaining words, once every option has been taken; an unknown option is an error.
    std::vector<std::string> positional(size_t least, size_t most) {
        // A lone "-" passes, since `mail` takes it as the sign to read standard input. Words
        // beginning with "--" do not, so a mail body that starts that way has to come in on
        // standard input.
        for (const std::string& word : words_)
            if (word.size() > 1 && word[0] == '-' && word[1] == '-') throw UsageError("unknown option " + word);
        if (words_.size() < least || words_.size() > most) throw UsageError("wrong number of arguments");
        return words_;
    }

private:
    std::vector<std::string> words_;
};

// One connection and one proxy to the server's object, on which three interfaces are used: `call`
// for the jobs, `status` for properties and `queue` for the stored mail. Errors from the bus leave
// as sdbus::Error, which main reports with exit status 3.
class Server {
public:
    explicit Server(const std::optional<std::string>& address)
        : connection_(address ? sdbus::createSessionBusConnectionWithAddress(*address)
                              : sdbus::createSessionBusConnection()),
          proxy_(sdbus::createProxy(*connection_, server::busName, server::objectPath)) {}

    // Writes each argument as a bus variant and reads one boolean back, so it fits only methods
    // with that signature. What the boolean means is up to the method: accepted for the two job
    // calls, busy for stillBusy.
    bool call(const char* method, std::initializer_list<Value> arguments) {
        auto message = proxy_->createMethodCall(server::interfaceName, method);
        for (const Value& argument : arguments) server::writeBusVariant(message, argument);
        auto reply = proxy_->callMethod(message);
        bool result = false;
        reply >> result;
        return result;
    }

    template <class T>
    T status(const char* property) {
        // T has to be the C++ type that matches the property's bus type; another one fails when
        // the value is taken out.
        return proxy_->getProperty(property).onInterface(server::statusInterfaceName).get<T>();
    }

    // Calls a method of the queue interface; its reply, for the caller to read.
    template <class... Arguments>
    sdbus::MethodReply queue(const char* method, const Arguments&... arguments) {
        // The arguments are appended in order with their own bus types, not wrapped in variants as
        // in `call`. An id must therefore be passed as exactly the integer type the method takes,
        // such as the uint64_t in `retry`.
        auto message = proxy_->createMethodCall(server::queueInterfaceName, method);
        (static_cast<void>(message << arguments), ...);
        return proxy_->callMethod(message);
    }

private:
    // Declared before the proxy, which is created on it: members are built in this order and
    // destroyed in reverse, so the connection outlives the proxy.
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> proxy_;
};

Value jsonArgument(const std::string& text) {
    try {
        return halvik::client::valueOfJson(text);
    } catch (const std::invalid_argument& e) {
        // Without this change of type the error would reach main's general handler and exit with 3
        // instead of 2.
        throw UsageError(e.what());
    }
}

// Turns the server's answer into an exit status. A refusal is 1, apart from 3 for a call that did
// not get through at all.
int reportJob(bool wasAccepted, const char* what) {
    if (wasAccepted) return accepted;
    std::fprintf(stderr, "agent-client: the server refused the %s job\n", what);
    return refused;
}

int mail(Server& server, Arguments& arguments) {
    // The options and the flag have to be taken before `positional`, so that the body is the one
    // word that may be left.
    std::optional<std::string> to = arguments.option("--to"), subject = arguments.option("--subject");
    const bool json = arguments.flag("--json");
    std::vector<std::string> words = arguments.positional(0, 1);
    if (!to || !subject) throw UsageError("mail needs --to and --subject");
    std::string body;
    // Standard input is read to its end in blocks and appended by length, so NUL bytes land in
    // `body` and the check below can see them.
    if (words.empty() || words[0] == "-") {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, stdin)) body.append(buffer, n);
    } else body = words[0];
    // With --json the check is left to valueOfJson, which makes its own and reports it as a JSON
    // error.
    if (!json && body.find('\0') != std::string::npos)
        throw UsageError("the mail body holds a NUL byte, which a bus string cannot carry");
    Value bodyValue = json ? jsonArgument(body) : Value(decodeUtf8Replacing(body));
    // The bus method takes body, subject and recipients in this order, which is not the order of
    // the command line.
    return reportJob(
        server.call("sendMail", {bodyValue, Value(decodeUtf8Replacing(*subject)), Value(decodeUtf8Replacing(*to))}),
        "mail");
}

int script(Server& server, Arguments& arguments) {
    std::vector<std::string> words = arguments.positional(3, 3);
    // The server resolves paths against its own working folder, so send an absolute one.
    const std::string path = std::filesystem::absolute(words[0]).string();
    // Parsed before the call, so that bad JSON ends the command without a job being sent.
    Value param = jsonArgument(words[2]);
    return reportJob(
        server.call("executeScript", {Value(decodeUtf8Replacing(path)), Value(decodeUtf8Replacing(words[1])), param}),
        "script");
}

int busy(Server& server, Arguments& arguments) {
    arguments.positional(0, 0);
    // The answer goes to standard output only; the exit status is 0 for "true" and "false" alike.
    std::puts(server.call("stillBusy", {}) ? "true" : "false");
    return accepted;
}

// Seconds since 1970 as local time, "2026-12-16 10:01:00".
std::string localTime(int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32];
    // A time that cannot be broken down or written out is shown as its plain number of seconds.
    // The usual text takes 19 characters and its terminator, well within the 32.
    if (!::localtime_r(&time, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return std::to_string(seconds);
    return text;
}

std::string attemptsText(uint32_t attempts) {
    return std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
}

// "deferred mail: 3", then per mail its line, then its reason indented below it, then how many
// more there are than the list holds.
template <class Entry, class Line>
void printMailList(const char* title, const server::MailList<Entry>& list, Line line) {
    // A list is a pair of the full count and the entries sent, which may be fewer. Whatever the
    // entry type, its field 5 must be the reason, as that is printed here and not by `line`.
    const uint32_t count = std::get<0>(list);
    const std::vector<Entry>& entries = std::get<1>(list);
    std::printf("%s:%s\n", title, count == 0 ? " none" : (" " + std::to_string(count)).c_str());
    for (const Entry& entry : entries) {
        std::printf("  %s\n", line(entry).c_str());
        std::printf("      %s\n", std::get<5>(entry).c_str());
    }
    // The comparison also guards the unsigned subtraction. With a count of 12 and 10 entries it
    // prints "... and 2 more".
    if (count > entries.size()) std::printf("  ... and %zu more\n", count - entries.size());
}

// Each property is fetched by a call of its own, so the parts of the report can stem from slightly
// different moments while the server works.
int status(Server& server, Arguments& arguments) {
    arguments.positional(0, 0);
    std::printf("queued script jobs: %u\nqueued mail jobs: %u\n", server.status<uint32_t>("QueuedScripts"),
                server.status<uint32_t>("QueuedMails"));
    for (const std::string& job : server.status<std::vector<std::string>>("RunningJobs"))
        std::printf("running: %s\n", job.c_str());
    printMailList("deferred mail", server.status<server::MailList<server::DeferredMailEntry>>("DeferredMails"),
                  [](const server::DeferredMailEntry& mail) {
                      // Fields in use: 0 the id, 1 the subject, 2 the recipients, 3 the attempts,
                      // 4 the time of the next try.
                      return std::to_string(std::get<0>(mail)) + "  next try " + localTime(std::get<4>(mail)) + ", " +
                             attemptsText(std::get<3>(mail)) + ": \"" + std::get<1>(mail) + "\" to " +
                             std::get<2>(mail);
                  });
    printMailList("failed mail", server.status<server::MailList<server::FailedMailEntry>>("FailedMails"),
                  [](const server::FailedMailEntry& mail) {
                      // Here field 3 is the time and field 4 the attempts, the reverse of a
                      // deferred entry, so the two lambdas are not interchangeable.
                      return std::to_string(std::get<0>(mail)) + "  failed " + localTime(std::get<3>(mail)) +
                             " after " + attemptsText(std::get<4>(mail)) + ": \"" + std::get<1>(mail) + "\" to " +
                             std::get<2>(mail);
                  });
    std::printf("spool folder: %s\n", server.status<std::string>("SpoolFolder").c_str());
    std::printf("job containment: %s\n", server.status<std::string>("JobContainment").c_str());
    const auto failures = server.status<std::vector<std::string>>("LastFailures");
    std::printf("last failures:%s\n", failures.empty() ? " none" : "");
    for (const std::string& failure : failures) {
        // An entry is a date line and a reason line; the reason is indented under its date.
        const size_t lineEnd = failure.find('\n');
        // For an entry without a line break `lineEnd` is npos, and substr then yields the whole
        // text, printed as a single line.
        std::printf("  %s\n", failure.substr(0, lineEnd).c_str());
        if (lineEnd != std::string::npos) std::printf("    %s\n", failure.substr(lineEnd + 1).c_str());
    }
    return accepted;
}

int wait(Server& server, Arguments& arguments) {
    std::optional<std::string> timeout = arguments.option("--timeout");
    arguments.positional(0, 0);
    // Negative stands for no limit. A negative value on the command line is refused below, so it
    // cannot be mistaken for this.
    double seconds = -1;
    if (timeout) {
        char* end = nullptr;
        seconds = std::strtod(timeout->c_str(), &end);
        // strtod stops at the first character it cannot use. An `end` still at the start means no
        // number was read, and one short of the terminator means trailing text, as in "5s".
        if (end == timeout->c_str() || *end != '\0' || seconds < 0)
            throw UsageError("--timeout needs a number of seconds");
    }
    // Without a timeout this lies one second in the past, which does no harm because the loop
    // tests `seconds` first. The steady clock keeps the wait independent of changes to the system
    // time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The server is asked before the deadline is looked at, so "--timeout 0" is a single probe:
    // status 0 if idle, 4 if busy. An idle answer wins even when it arrives after the deadline.
    while (server.call("stillBusy", {})) {
        if (seconds >= 0 && std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "agent-client: the server was still busy after %s seconds\n", timeout->c_str());
            return timedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server's own tick
    }
    return accepted;
}

int flush(Server& server, Arguments& arguments) {
    arguments.positional(0, 0);
    uint32_t flushed = 0;
    // The reply carries the number of mails as an unsigned 32-bit integer, and the variable's type
    // has to match it.
    server.queue("Flush") >> flushed;
    std::printf("%u deferred %s tried now\n", flushed, flushed == 1 ? "mail is" : "mails are");
    return accepted;
}

int retry(Server& server, Arguments& arguments) {
    const std::string word = arguments.positional(1, 1)[0];
    uint64_t id = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), id);
    // from_chars skips no spaces and takes no sign for an unsigned type, and it reports numbers
    // too large for 64 bits through `error`. Comparing `end` with the end of the word refuses
    // leftovers as in "12x".
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        throw UsageError("retry needs the id of a failed mail, a whole number, not \"" + word + "\"");
    try {
        server.queue("Retry", id);
    } catch (const sdbus::Error& e) {
        // Only the error for an unknown id counts as a refusal with status 1. Others go on to
        // main, which reports a failed call with status 3.
        if (e.getName() != server::noSuchFailedMailError) throw;
        std::fprintf(stderr, "agent-client: %s\n", e.getMessage().c_str());
        return refused;
    }
    std::printf("failed mail %s is queued again\n", word.c_str());
    return accepted;
}

int run(int argc, char** argv) {
    std::vector<char*> words(argv + 1, argv + argc);
    std::optional<std::string> address;
    // --address is recognised only ahead of the command. Given last, without a value, it falls
    // through and is reported as an unknown command.
    if (words.size() >= 2 && std::strcmp(words[0], "--address") == 0) {
        address = words[1];
        words.erase(words.begin(), words.begin() + 2);
    }
    if (words.empty()) throw UsageError("no command given");
    const std::string command = words[0];
    // The check for empty `words` above must come first, since subspan(1) needs at least the
    // command word to drop.
    Arguments arguments(std::span<char* const>(words).subspan(1));
    // Version and help are answered before a connection is made, so both work without a bus. They
    // are also found after a command, as in "mail --help".
    if (command == "--version" || arguments.flag("--version")) {
        halvik::printVersion("agent-client");
        return accepted;
    }
    for (const char* help : {"-h", "--help"})
        if (command == help || arguments.flag(help)) {
            std::fputs(usage, stdout);
            return accepted;
        }
    // The handlers share one signature so that a single pointer can hold the choice. A new command
    // needs its line here and its entry in the usage text.
    int (*handler)(Server&, Arguments&) = command == "mail"     ? mail
                                          : command == "script" ? script
                                          : command == "busy"   ? busy
                                          : command == "status" ? status
                                          : command == "wait"   ? wait
                                          : command == "flush"  ? flush
                                          : command == "retry"  ? retry
                                                                : nullptr;
    if (!handler) throw UsageError("unknown command \"" + command + "\"");
    // Connecting comes after the command is known, so a mistyped one is a usage error even without
    // a bus. The handlers check their own arguments later still, so an unreachable bus is reported
    // ahead of a missing --to.
    Server server(address);
    return handler(server, arguments);
}

}  // namespace

// The handlers go from special to general: UsageError and sdbus::Error both derive from
// std::exception, so the last one placed first would swallow them along with their own messages
// and the status 2.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "agent-client: %s\nTry agent-client --help.\n", e.what());
        return usageError;
    } catch (const sdbus::Error& e) {
        std::fprintf(stderr, "agent-client: the call to agent-server failed: %s (%s)\n", e.getMessage().c_str(),
                     e.getName().c_str());
        return callFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "agent-client: %s\n", e.what());
        return callFailed;
    }
}
