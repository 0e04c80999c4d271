// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The progress line link-scan keeps on a terminal while it scans many pages.
#pragma once

#include <chrono>
#include <cstddef>

namespace halvik::linkscan {

class ProgressLine {
public:
    // Shown only when `shown`: standard error is a terminal and there are enough pages to wait for.
    ProgressLine(std::size_t total, bool shown);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // One more page is done; redraws the line at most five times a second.
    void pageDone();
    // Clears the line before something else is written to standard error.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    std::size_t total_;
    std::size_t done_ = 0;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

}  // namespace halvik::linkscan
