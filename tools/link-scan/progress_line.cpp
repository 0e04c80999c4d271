// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "progress_line.h"

#include <cstdio>

namespace halvik::linkscan {

// Counts finished pages and, if shown, redraws a status line from the average speed since
// construction. Drawing sets a flag that clearing tests and resets, so clearing an undrawn line
// writes nothing and destruction leaves no line behind.
ProgressLine::ProgressLine(std::size_t total, bool shown) : total_(total), shown_(shown) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::pageDone() {
    ++done_;
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    // The last page skips the wait, so the full count gets drawn.
    if (now - lastDrawn_ < std::chrono::milliseconds(200) && done_ < total_) return;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    // 50 of 200 pages after 10 s: 5 pages/s, 150 / 5 = 30 s left.
    const double left = rate > 0 ? static_cast<double>(total_ - done_) / rate : 0;
    // "\r" and erase-to-end keep it one line that each drawing overwrites.
    std::fprintf(stderr, "\rlink-scan: %zu/%zu pages, %.0f pages/s, %.0f s left\033[K", done_, total_, rate, left);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace halvik::linkscan
