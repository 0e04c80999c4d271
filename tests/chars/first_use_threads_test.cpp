// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Several threads use every process-wide table and bitmap for the first time together; each must
// come out complete and the same for all (run under the sanitizer presets to catch races).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "halvik/chars/case_tables.h"
#include "halvik/chars/character_classes.h"

namespace halvik {
namespace {

struct Seen {
    const unichar* tables[5];
    const CharacterBitmap* bitmaps[9];
    unichar first, last, lowerA, upperSharpS;
};

Seen useEverything() {
    return {{initLowerCharsTable(), initUpperCharsTable(), initUmlautsCharsTable(), initLowerUmlautsCharsTable(),
             initUpperUmlautsCharsTable()},
            {&emptyCharacterSetRep(), &spaceCharacterSetRep(), &whiteCharacterSetRep(), &alphaCharacterSetRep(),
             &alphaNumCharacterSetRep(), &digitCharacterSetRep(), &lowerCharacterSetRep(), &upperCharacterSetRep(),
             &whitespaceAndNewlineCharacterSet()},
            firstAlphaCharacter(),
            lastAlphaCharacter(),
            toLower(u'A'),
            umlautsToUpperAscii(u'ß')};
}

TEST(FirstUse, ManyThreadsAtOnce) {
    constexpr int threadCount = 8;
    std::atomic<bool> go{false};
    std::vector<Seen> seen(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            seen[static_cast<size_t>(t)] = useEverything();
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    for (const Seen& s : seen) {
        EXPECT_EQ(s.lowerA, u'a');
        EXPECT_EQ(s.upperSharpS, u'S');
        EXPECT_EQ(s.first, u'A');
        EXPECT_EQ(s.last, seen[0].last);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s.tables[i], seen[0].tables[i]);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(s.bitmaps[i], seen[0].bitmaps[i]);
        EXPECT_TRUE(s.bitmaps[2]->contains(0xFEFF));
    }
}

}  // namespace
}  // namespace halvik
