// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The failure log: one file per program, opened on first use and kept open, appended to.
#include "halvik/system/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "base/unique_fd.h"
#include "halvik/system/bundle.h"
#include "halvik/system/folders.h"
#include "os/system_text.h"

namespace halvik {
namespace {

// Creates every missing folder of `path`'s parent, like mkdir -p; true when the parent exists
// as a folder afterwards.
bool createFoldersTo(const std::string& path) {
    const std::size_t parentEnd = path.rfind('/');
    if (parentEnd == std::string::npos || parentEnd == 0) return true;
    std::string folder;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos && slash <= parentEnd;
         slash = path.find('/', slash + 1)) {
        folder.assign(path, 0, slash);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat status {};
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string formatted(const char* format, va_list arguments) {
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0) return {};
    std::string message(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    return message;
}

class LogFile {
public:
    void append(const std::string& message) {
        const std::string entry = detail::logEntry(std::time(nullptr), message);
        const std::string echo = message + '\n';
        const std::lock_guard lock(mutex_);
        [[maybe_unused]] const ssize_t echoed = write(STDERR_FILENO, echo.data(), echo.size());
        if (!open()) return;
        if (write(descriptor_.get(), entry.data(), entry.size()) < 0) {
            // The file went away beneath us (an unmounted or full file system): try afresh next time.
            closeFile();
            return;
        }
        rotateWhenFull();
    }

private:
    // Between entries, so that none is ever split: a file past the rotation size becomes
    // "<name>.1" and the next entry starts a new file.
    void rotateWhenFull() {
        struct stat held {};
        if (fstat(descriptor_.get(), &held) != 0 || static_cast<std::uint64_t>(held.st_size) <= logRotationSize) return;
        // Other processes may write the same log and find it full too. Each takes the lock on the
        // full file and renames it only while the name still leads to it, so it is renamed once:
        // the others find the name gone or taken by a newer file and only reopen (renaming that
        // newer file would put it over the full one).
        flock(descriptor_.get(), LOCK_EX);
        struct stat named {};
        if (stat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            rename(path_.c_str(), (path_ + ".1").c_str());
        closeFile();  // which lets go of the lock
    }

    void closeFile() { descriptor_.reset(); }

    bool open() {
        if (descriptor_) return true;
        if (path_.empty())
            path_ = detail::systemBytesOfText(pathInLibraryDirectory(u"Logs/" + bundleIdentifier() + u".log"));
        if (!createFoldersTo(path_)) return false;
        descriptor_.reset(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        return static_cast<bool>(descriptor_);
    }

    std::mutex mutex_;
    UniqueFd descriptor_;
    std::string path_;  // computed at the first opening and kept
};

}  // namespace

namespace detail {

std::string logEntry(std::time_t time, std::string_view message) {
    std::tm local{};
    localtime_r(&time, &local);
    char date[64];
    const std::size_t dateLength = std::strftime(date, sizeof date, "%Y-%d-%m %H:%M:%S", &local);
    std::string entry(date, dateLength);
    entry += ' ';
    entry += message;
    entry += '\n';
    return entry;
}

}  // namespace detail

std::string failureName(const std::exception& failure) {
    const char* mangled = typeid(failure).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                                &std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

void Log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string message = formatted(format, arguments);
    va_end(arguments);
    static LogFile& file = *new LogFile;  // kept open for the life of the process, never destroyed
    file.append(message);
}

}  // namespace halvik
