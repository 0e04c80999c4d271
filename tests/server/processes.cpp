// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "processes.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts the real programs the tests run against and watches them from outside, through pipes,
// files and /proc. Each start goes through spawn(), which wires up the standard streams and
// returns a pid that the caller must reap with waitFor(). The bus and the mail sink report on a
// pipe when they are ready, while the server is polled with waitUntil() until its name or its
// error output appears. Descriptors are opened close-on-exec, so that a program started later does
// not hold another one's pipe open. The bus must exist before a server, which gets its address
// through the environment.
extern char** environ;

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;

// An override replaces the inherited entry instead of joining it: with HOME=/root inherited and
// HOME=/tmp/x given, only the second is passed on. A name listed twice would leave it to the
// program which one counts.
std::vector<std::string> environmentWith(const Environment& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!overrides.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
    return entries;
}

// Builds the null-terminated array that exec expects. The pointers lead into `texts`, which must
// outlive them and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts a program with its standard input from `stdinFd` and its output (with its error output
// unless `ownErrors`) into `stdoutFd` (either -1: inherited).
pid_t spawn(std::vector<std::string> argv, const Environment& environment, int stdinFd, int stdoutFd,
            bool ownErrors = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 loses the close-on-exec flag, so the program keeps its standard
    // streams while the original descriptors close when it starts.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        if (!ownErrors) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDERR_FILENO);
    }
    std::vector<std::string> env = environmentWith(environment);
    auto args = pointers(argv);
    auto envs = pointers(env);
    pid_t pid = -1;
    // Returns the error number instead of setting errno. A name without a slash is looked up in
    // PATH.
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// Reaps the process, and tries again when a signal interrupts the wait. An exit with 3 gives 3, an
// end by SIGKILL (9) gives 137, and a pid that cannot be waited for gives -1.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Returns at the end of the input, which comes only when every copy of the writing end is closed;
// callers must close their own first. After a read error it returns what it has so far.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Reads single bytes so that nothing after the newline is taken from the pipe. The end of the
// input also ends the line, so "" can mean that the program went away without writing.
std::string readLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Binding to port 0 makes the system choose a free port, and getsockname tells which. The socket
// is closed again so that another program can bind that number.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void writeFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the clock, so it is tried at least once even with a limit of
    // zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

CommandResult runCommand(const std::vector<std::string>& argv, const Environment& environment,
                         const std::string& input) {
    int in[2], out[2];
    // Without O_CLOEXEC the command would inherit the writing end of its own input and never see
    // that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_t pid = spawn(argv, environment, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    // Inputs of the tests are small: they fit into the pipe at once.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) throw std::runtime_error("write");
    ::close(in[1]);
    CommandResult result;
    // Read before waiting: a command that writes more than the pipe holds would block, and never
    // exit, if nobody read.
    result.output = readAll(out[0]);
    ::close(out[0]);
    result.status = waitFor(pid);
    return result;
}

PrivateBus::PrivateBus() {
    const auto config = folder_.path() / "bus.conf";
    // With unix:tmpdir the daemon makes up the socket's name itself, so the address is known only
    // from what it prints.
    writeFile(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <limit name="max_replies_per_connection">50000</limit>
  <limit name="max_message_size">134217728</limit>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Only standard output goes into the pipe, so a warning on standard error cannot be taken for
    // the address. With --nofork the pid stays that of the daemon, which the destructor needs.
    pid_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + config.string(), "--print-address=1"}, {}, -1, out[1],
                 true);
    ::close(out[1]);
    address_ = readLine(out[0]);  // printed once the bus listens
    ::close(out[0]);
    // An empty line means the daemon closed its output before it printed an address.
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
}

PrivateBus::~PrivateBus() {
    ::kill(pid_, SIGTERM);
    waitFor(pid_);
}

SilentPort::SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Nothing ever calls accept: the system completes connections by itself within the backlog,
    // and the clients then wait.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on the loopback");
    port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort() { ::close(fd_); }

bool SilentPort::connected(std::chrono::milliseconds limit) const {
    // A listening socket is readable while a connection waits. Polling does not take the
    // connection, so asking again gives the same answer.
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

std::string pointMsmtpAt(const std::filesystem::path& home, int port) {
    const auto rc = home / ".msmtprc";
    const std::string settings = readFile(rc);
    // Only a whole line such as "port 2525" matches, the form MailSink writes. Without such a line
    // the settings are written back unchanged.
    writeFile(rc, std::regex_replace(settings, std::regex(R"(\nport \d+\n)"), "\nport " + std::to_string(port) + "\n"));
    return settings;
}

// The port is chosen once and kept, so the settings written here stay right when the sink is
// stopped and started again.
MailSink::MailSink() : port_(freeLoopbackPort()) {
    start();
    const auto rc = home() / ".msmtprc";
    writeFile(rc, "defaults\nauth off\ntls off\n\naccount default\nhost 127.0.0.1\nport " + std::to_string(port_) +
                      "\nfrom agent@example.org\n");
    std::filesystem::permissions(rc, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

MailSink::~MailSink() { stop(); }

void MailSink::start() {
    // A pid of 0 or more marks a running sink, so a second start() does nothing.
    if (pid_ >= 0) return;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = spawn({"/usr/bin/python3", SMTP_SINK, store_.path().string(), std::to_string(port_)}, {}, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    // Kept open as long as the sink is to run: closing it is the only sign to end that stop()
    // gives.
    input_ = in[1];
    const std::string ready = readLine(out[0]);
    ::close(out[0]);
    // The sink's error output shares this pipe, so the first line of an error message also fails
    // here, as does an empty line from a sink that ended.
    if (ready != "ready") throw std::runtime_error("the SMTP sink did not start");
}

void MailSink::stop() {
    if (pid_ < 0) return;
    ::close(input_);
    // Waiting until the sink has ended frees its port before start() can want it again.
    waitFor(pid_);
    pid_ = -1;
}

size_t MailSink::received() const {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store_.path()))
        count += entry.path().extension() == ".eml";
    return count;
}

std::vector<std::string> MailSink::refusals() const {
    std::vector<std::string> lines;
    // Before the first refusal there may be no such file; readFile() then gives "" and the list is
    // empty.
    std::istringstream text(readFile(store_.path() / "refusals"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> MailSink::messages() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(store_.path()))
        if (entry.path().extension() == ".eml") files.push_back(entry.path());
    // A directory is listed in no set order, so the order of arrival rests on the names of the
    // files sorting that way.
    std::sort(files.begin(), files.end());
    std::vector<std::string> result;
    for (const auto& file : files) result.push_back(readFile(file));
    return result;
}

ServerProcess::ServerProcess(const PrivateBus& bus, const std::filesystem::path& home, ServerOptions options) {
    // A file, unlike a pipe, can be read again at any time while the server runs, and never fills
    // up and blocks it.
    int errors = ::open((folder_.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::vector<std::string> command = std::move(options.commandPrefix);
    command.push_back(AGENT_SERVER);
    Environment environment = std::move(options.environment);
    // Set after the caller's variables are taken over, so the bus and home given here win over the
    // same names in the options.
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    environment["HOME"] = home.string();
    pid_ = spawn(std::move(command), environment, -1, errors);
    ::close(errors);
    // `this->` is needed because the local descriptor `errors` hides the method.
    const bool started = options.expectName
                             ? waitUntil([&] { return nameHasOwner(bus, "org.halvik.HalvikAgentServer"); })
                             : waitUntil([&] { return !this->errors().empty(); });
    if (!started) throw std::runtime_error("agent-server did not start: " + this->errors());
}

ServerProcess::~ServerProcess() {
    // After a signal() that waited, the pid is -1 and nothing is left to do. After one that did
    // not, the server is still killed and reaped here.
    if (pid_ > 0) signal(SIGKILL);
}

int ServerProcess::signal(int number, bool wait) {
    ::kill(pid_, number);
    if (!wait) return 0;
    const int status = waitFor(pid_);
    pid_ = -1;
    return status;
}

std::string ServerProcess::errors() const { return readFile(folder_.path() / "stderr"); }

std::string ServerProcess::errorsBesideStart() const {
    std::string text = errors();
    // The words count only at the start of a line. In "a\nScript jobs run x\nb\n" the newline is
    // found at 1, the line runs from 2 to its end at 19, and 18 characters go, which leaves
    // "a\nb\n".
    const size_t start = text.starts_with("Script jobs run ") ? 0 : text.find("\nScript jobs run ");
    if (start == std::string::npos) return text;
    const size_t lineStart = start == 0 ? 0 : start + 1;
    const size_t lineEnd = text.find('\n', lineStart);
    text.erase(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd + 1 - lineStart);
    return text;
}

std::vector<pid_t> childrenCalled(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": the command name may hold anything, so read after its ')'.
        const std::string stat = readFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        // A process can end between the listing and the read; its stat then reads as "" and it is
        // passed over.
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        const std::string commandLine = readFile(entry.path() / "cmdline");
        // The arguments in cmdline are separated by NULs, so the part before the first one is
        // argv[0].
        if (ppid == parent && commandLine.substr(0, commandLine.find('\0')) == name) found.push_back(std::stoi(pid));
    }
    return found;
}

int processesRunning(const std::string& commandLine) {
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string line = readFile(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        // A NUL also follows the last argument, so "sleep 306.25" reads as "sleep 306.25 " after
        // the replacement, hence the added space.
        found += line == commandLine + " ";
    }
    return found;
}

std::string logOf(const std::filesystem::path& home) {
    return readFile(home / "Library/Logs/org.halvik.HalvikAgentServer.log");
}

bool nameHasOwner(const PrivateBus& bus, const std::string& name) {
    CommandResult result = runCommand({"busctl", "--address=" + bus.address(), "call", "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "s", name});
    // The output includes busctl's error messages, so a call that fails does not match and counts
    // as no owner.
    return result.output == "b true\n";
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Copies up to the end of the file without asking for its size, which /proc reports as 0. A
    // file that did not open adds nothing, which gives the "" that callers rely on.
    text << in.rdbuf();
    return text.str();
}

}  // namespace halvik::testing
