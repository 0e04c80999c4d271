// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The block-at-a-time code unit search and comparison against plain ones.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/code_unit_search.h"

namespace halvik::scanner {
namespace {

// Strings from a few code units (surrogates and U+FFFF among them, which must sort as unsigned)
// that share beginnings of every length, so that differences fall inside, at the edge of and past
// a block.
TEST(PrecedesByCodeUnit, OrdersAsTheStandardStringOrder) {
    const char16_t units[] = {u'a', u'b', u'\x0100', u'\xD800', u'\xFFFF'};
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> unit(0, std::size(units) - 1);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    const std::u16string base = [&] {
        std::u16string text;
        for (std::size_t i = 0; i < 40; ++i) text += units[unit(random)];
        return text;
    }();
    const auto variant = [&] {
        std::u16string text = base.substr(0, length(random));
        const std::size_t tail = length(random) % 4;
        for (std::size_t i = 0; i < tail; ++i) text += units[unit(random)];
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::u16string a = variant();
        const std::u16string b = variant();
        ASSERT_EQ(precedesByCodeUnit(a, b), a < b) << i;
    }
}

// Every run of a text up to three blocks long, with one of the needles at each place in turn (and
// none at all): the first found is the first there, whether it lies in a whole block, in the
// overlapping last one or past the blocks.
TEST(FindFirstOf, FindsTheFirstNeedleOfEveryRun) {
    constexpr std::size_t length = 40;
    for (std::size_t place = 0; place <= length; ++place) {
        std::u16string text(length, u'x');
        if (place < length) text[place] = place % 2 == 0 ? u'&' : u'\r';
        for (std::size_t from = 0; from <= length; ++from) {
            for (std::size_t end = from; end <= length; ++end) {
                const std::size_t expected = place >= from && place < end ? place : end;
                ASSERT_EQ(findFirstOf(text.data(), from, end, u'&', u'\r'), expected)
                    << "needle at " << place << ", run " << from << " to " << end;
            }
        }
    }
}

}  // namespace
}  // namespace halvik::scanner
