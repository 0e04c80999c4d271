// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Jobs that carry an id ("job-<n>") through the server, so that what became of each can be
// counted: a mail by its subject, a script job by the line its handler appends to a file, and a
// log entry by the subject or the script's path it names.
#pragma once

#include "served.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace halvik::testing {

class TaggedJobs {
public:
    // Scripts and their record go into `folder`.
    explicit TaggedJobs(std::filesystem::path folder);

    [[nodiscard]] static std::string id(int n);
    // Writes the script files of the script jobs with these numbers; each file holds the handler
    // "record", which appends its parameter (the job's id) and a line feed to the record file.
    void writeScripts(const std::vector<int>& numbers) const;
    // The calls of job n: a mail with the id as subject, or its script with the id as parameter.
    [[nodiscard]] sdbus::MethodCall mailCall(sdbus::IProxy& proxy, int n) const;
    [[nodiscard]] sdbus::MethodCall scriptCall(sdbus::IProxy& proxy, int n) const;

    struct Outcomes {
        std::map<std::string, int> run;     // delivered, or recorded by its script
        std::map<std::string, int> logged;  // named by a log entry (each entry counts once)
    };
    [[nodiscard]] Outcomes outcomes(const Served& served) const;

private:
    [[nodiscard]] std::filesystem::path scriptOf(int n) const;

    std::filesystem::path folder_;
};

// Expects every id in `ids` to have run or been logged exactly once, and no other id to show
// up; with `mayBeLogged` false, it must have run.
void expectEachExactlyOnce(const TaggedJobs::Outcomes& outcomes, const std::vector<std::string>& ids, bool mayBeLogged);

// Expects every id in `ids` to have run at least once and none to have been logged, no other id
// to show up, and at most `duplicates` runs beyond the first, all ids together.
void expectEachAtLeastOnce(const TaggedJobs::Outcomes& outcomes, const std::vector<std::string>& ids, int duplicates);

}  // namespace halvik::testing
