// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "scripts/script_output.h"

#include "core/log_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace halvik::server {

// The name holds a caller's handler name and path: escaped like the lines, so that neither can
// pass for a line of the server's own.
ScriptOutput::ScriptOutput(std::string_view name, int fd) : name_(logText(name)), fd_(fd) {}

void ScriptOutput::take(std::string_view piece) {
    tail_.append(piece.substr(piece.size() - std::min(piece.size(), tailLimit)));
    if (tail_.size() > 2 * tailLimit) tail_.erase(0, tail_.size() - tailLimit);

    const uint64_t room = shownLimit - std::min<uint64_t>(shownLimit, shown_);
    const std::string_view shown = piece.substr(0, room);
    notShown_ += piece.size() - shown.size();
    shown_ += shown.size();
    for (size_t start = 0; start < shown.size();) {
        const size_t end = shown.find('\n', start);
        if (end == std::string_view::npos) {
            partialLine_.append(shown.substr(start));
            break;
        }
        partialLine_.append(shown.substr(start, end - start));
        show(partialLine_);
        partialLine_.clear();
        start = end + 1;
    }
}

void ScriptOutput::finish() {
    if (!partialLine_.empty()) show(partialLine_);
    partialLine_.clear();
    if (notShown_ > 0) show("... " + std::to_string(notShown_) + " more bytes of output not shown");
    notShown_ = 0;
}

std::string ScriptOutput::tail() const {
    std::string_view kept = std::string_view(tail_).substr(tail_.size() - std::min(tail_.size(), tailLimit));
    while (kept.ends_with('\n')) kept.remove_suffix(1);
    if (kept.empty()) return {};
    size_t start = kept.size();
    for (int lines = 0; lines < 3 && start != std::string_view::npos && start > 0; ++lines)
        start = kept.rfind('\n', start - 1);
    return std::string(start == std::string_view::npos ? kept : kept.substr(start + 1));
}

void ScriptOutput::show(std::string_view line) {
    // Escaped, so that what a script prints can never pass for a line of the server's own.
    const std::string text = name_ + ": " + logText(line) + "\n";
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t written = ::write(fd_, left.data(), left.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        left.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace halvik::server
