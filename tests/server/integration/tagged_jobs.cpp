// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "tagged_jobs.h"

#include "bus/bus_value.h"
#include "halvik/unicode/encodings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace halvik::testing {
namespace {

// The digits are matched greedily, so "job-12.lua" yields "job-12" and not "job-1". Mail subjects
// and log entries are both searched with this pattern.
const std::regex idPattern(R"(job-\d+)");

// The distinct ids a text names.
std::set<std::string> idsIn(const std::string& text) {
    // A set, so that an entry naming one job twice, say by its script's path and again in an error
    // text, still counts once for it.
    std::set<std::string> ids;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), idPattern); it != std::sregex_iterator(); ++it)
        ids.insert(it->str());
    return ids;
}

// The entries of a log, each from its date to the next entry's date.
std::vector<std::string> logEntries(const std::string& log) {
    // The match takes in the line feed before a date, so an entry after the first may begin with
    // that line feed. Text before the first date belongs to no entry, and a log without a date
    // yields none.
    const std::regex date(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    std::vector<std::string> entries;
    std::vector<size_t> starts;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), date); it != std::sregex_iterator(); ++it)
        starts.push_back(static_cast<size_t>(it->position()));
    // With starts at 0 and 80, the first entry is the 80 characters from 0 and the last runs from
    // 80 to the end of the log.
    for (size_t i = 0; i < starts.size(); ++i)
        entries.push_back(log.substr(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : std::string::npos));
    return entries;
}

// Each text is appended as one variant, so the order of the list is the order of the call's
// arguments.
void addTexts(sdbus::MethodCall& call, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) server::writeBusVariant(call, script::Value(decodeUtf8Replacing(text)));
}

}  // namespace

TaggedJobs::TaggedJobs(std::filesystem::path folder) : folder_(std::move(folder)) {}

// Must stay in step with idPattern, which finds the id again; a negative n would give "job--1",
// which the pattern does not match.
std::string TaggedJobs::id(int n) { return "job-" + std::to_string(n); }

// The file name carries the id, which is how a log entry that names only the script's path is
// traced to its job.
std::filesystem::path TaggedJobs::scriptOf(int n) const { return folder_ / (id(n) + ".lua"); }

void TaggedJobs::writeScripts(const std::vector<int>& numbers) const {
    // The path is pasted into a Lua long bracket, where backslashes need no escaping; it must not
    // contain "]]", which would end the text early.
    const std::string record = (folder_ / "record").string();
    for (int n : numbers)
        std::ofstream(scriptOf(n)) << "function record(id)\n"
                                      "  local out = assert(io.open([["
                                   << record
                                   << "]], 'a'))\n"
                                      "  out:write(id, '\\n')\n"
                                      "  out:close()\n"
                                      "end\n";
}

sdbus::MethodCall TaggedJobs::mailCall(sdbus::IProxy& proxy, int n) const {
    auto call = proxy.createMethodCall(service, "sendMail");
    addTexts(call, {"body", id(n), "a@example.org"});
    return call;
}

// The script must have been written by writeScripts for the same n beforehand, since this only
// names its path.
sdbus::MethodCall TaggedJobs::scriptCall(sdbus::IProxy& proxy, int n) const {
    auto call = proxy.createMethodCall(service, "executeScript");
    addTexts(call, {scriptOf(n).string(), "record", id(n)});
    return call;
}

TaggedJobs::Outcomes TaggedJobs::outcomes(const Served& served) const {
    Outcomes outcomes;
    for (const std::string& message : served.sink.messages())
        for (const std::string& found : idsIn(header(message, "Subject"))) ++outcomes.run[found];
    // Lines are taken whole, without the pattern, so a damaged line shows up as an unknown id
    // instead of vanishing.
    std::istringstream recorded(readFile(folder_ / "record"));
    for (std::string line; std::getline(recorded, line);) ++outcomes.run[line];
    for (const std::string& entry : logEntries(logOf(served.sink.home())))
        for (const std::string& found : idsIn(entry)) ++outcomes.logged[found];
    return outcomes;
}

namespace {

int countOf(const std::map<std::string, int>& counts, const std::string& id) {
    const auto found = counts.find(id);
    return found == counts.end() ? 0 : found->second;
}

// "<id> was never accepted but shows up <n> times" for each id of `counts` not in `ids`.
void addStrangers(const TaggedJobs::Outcomes& outcomes, const std::vector<std::string>& ids,
                  std::vector<std::string>& wrong) {
    // Both maps are searched, so an unknown id that ran and was also logged is reported twice.
    const std::set<std::string> expected(ids.begin(), ids.end());
    for (const auto* counts : {&outcomes.run, &outcomes.logged})
        for (const auto& [id, count] : *counts)
            if (!expected.contains(id))
                wrong.push_back(id + " was never accepted but shows up " + std::to_string(count) + " times");
}

}  // namespace

void expectEachAtLeastOnce(const TaggedJobs::Outcomes& outcomes, const std::vector<std::string>& ids, int duplicates) {
    std::vector<std::string> wrong;
    int extraRuns = 0;
    for (const std::string& id : ids) {
        const int run = countOf(outcomes.run, id), logged = countOf(outcomes.logged, id);
        if (run == 0 || logged != 0)
            wrong.push_back(id + " run " + std::to_string(run) + " logged " + std::to_string(logged));
        // Clamped at 0 so that a lost job does not make up for a repeated one: runs of 0, 3 and 2
        // give 0 + 2 + 1 = 3 extra, not 2.
        extraRuns += std::max(run - 1, 0);
    }
    addStrangers(outcomes, ids, wrong);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << ids.size() << " jobs wrong, the first: " << wrong.front();
    EXPECT_LE(extraRuns, duplicates) << "jobs run more than once";
}

void expectEachExactlyOnce(const TaggedJobs::Outcomes& outcomes, const std::vector<std::string>& ids,
                           bool mayBeLogged) {
    std::vector<std::string> wrong;  // "<id> run <n> logged <m>"
    for (const std::string& id : ids) {
        const int run = countOf(outcomes.run, id), logged = countOf(outcomes.logged, id);
        // The sum alone would let a job pass that was logged once and never ran (0 + 1), so the
        // second condition turns that down unless mayBeLogged is set. A job that ran and was
        // logged as well (1 + 1) is wrong either way.
        if (run + logged != 1 || (!mayBeLogged && logged != 0))
            wrong.push_back(id + " run " + std::to_string(run) + " logged " + std::to_string(logged));
    }
    addStrangers(outcomes, ids, wrong);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << ids.size() << " jobs wrong, the first: " << wrong.front();
}

}  // namespace halvik::testing
