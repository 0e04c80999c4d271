// The program's failure log: Library/Logs/<bundle identifier>.log in the user's home folder.
#pragma once

namespace halvik {

// Appends "<date> <message>\n" to the log file, the date being local time in the format
// "%Y-%d-%m %H:%M:%S" (year, day, month), and echoes the bare message to standard error.
// `format` is a printf format in UTF-8. The file is opened on first use with O_APPEND, so
// several writers never overwrite each other; when it cannot be opened the message still goes
// to standard error, and the next call tries to open it again.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace halvik
