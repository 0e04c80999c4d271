// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/unicode/normalization.h"

#include <gtest/gtest.h>
#include <unicode/unorm2.h>

#include <random>
#include <string>

namespace halvik {
namespace {

// The ligature row in form D shows that only the compatibility forms take it apart. A lone
// surrogate passes through unchanged.
TEST(Normalization, Forms) {
    struct Row {
        std::u16string_view input;
        NormalizationForm form;
        std::u16string_view expected;
    };
    // clang-format off
    const Row rows[] = {
        {u"é", NormalizationForm::D, u"e\u0301"},
        {u"e\u0301", NormalizationForm::C, u"é"},
        {u"ﬁ", NormalizationForm::KD, u"fi"},
        {u"ﬁ", NormalizationForm::D, u"ﬁ"},
        {u"Å\u0301", NormalizationForm::KC, u"Ǻ"},
        {u"", NormalizationForm::C, u""},
        {u"a\xDC00" u"b", NormalizationForm::D, u"a\xDC00" u"b"},
        {u"é", static_cast<NormalizationForm>(7), u"é"},  // unknown form: unchanged
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(row.form));
        EXPECT_EQ(normalizedString(row.input, row.form), row.expected);
        // Tests the expected text, not the input. For the unknown form this also requires
        // isNormalized to answer true, in keeping with the text being left as it is.
        EXPECT_TRUE(isNormalized(row.expected, row.form));
    }
}

// Picks ICU's normalizer as the reference for a form. The instances are shared and belong to ICU,
// so callers must not close them.
const UNormalizer2* icuNormalizer(NormalizationForm form) {
    UErrorCode status = U_ZERO_ERROR;
    switch (form) {
        case NormalizationForm::D: return unorm2_getNFDInstance(&status);
        case NormalizationForm::KD: return unorm2_getNFKDInstance(&status);
        case NormalizationForm::C: return unorm2_getNFCInstance(&status);
        // KC leaves the switch for the return below, which gives the function a result on every
        // path.
        case NormalizationForm::KC: break;
    }
    return unorm2_getNFKCInstance(&status);
}

std::u16string icuNormalized(std::u16string_view text, NormalizationForm form) {
    // The characters used in these tests at most double in length, so four units for each input
    // unit are enough. A character that expands further would need a larger buffer. The extra unit
    // keeps the buffer from being empty for an empty text.
    std::u16string result(text.size() * 4 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unorm2_normalize(icuNormalizer(form), text.data(), static_cast<int32_t>(text.size()),
                                            result.data(), static_cast<int32_t>(result.size()), &status);
    // Cuts the buffer to the length ICU reports, dropping the unused zeros that would make every
    // comparison fail.
    result.resize(static_cast<std::size_t>(length));
    return result;
}

// Every ASCII code unit with every mark of U+0300..U+036F, after text that is and text that is
// not in form C, before each kind of neighbour: what follows can join, reorder or stand apart.
TEST(Normalization, EveryAsciiLetterWithEveryLatinMark) {
    const std::u16string_view befores[] = {u"", u"x", u"e\u0301"};
    // The neighbours test whether composition looks far enough ahead. For "a", U+0301 and then
    // U+0323, the dot below sorts before the acute and joins the letter first, giving U+1EA1
    // U+0301; composing "a" with the acute at once would be wrong.
    const std::u16string_view afters[] = {u"",       u"y",      u"\u201E", u"\u0301", u"\u0323",    u"\u0345",
                                          u"\u00E9", u"\u0B3E", u"\u1161", u"\u2126", u"\U0001D15E"};
    for (const std::u16string_view before : befores) {
        for (char16_t letter = 0; letter < 0x80; ++letter) {
            for (char16_t mark = 0x0300; mark <= 0x036F; ++mark) {
                for (const std::u16string_view after : afters) {
                    std::u16string text(before);
                    text += letter;
                    text += mark;
                    text += after;
                    // ASSERT stops at the first difference, as a single fault could otherwise be
                    // reported for many of the 473,088 combinations.
                    ASSERT_EQ(normalizedString(text, NormalizationForm::C), icuNormalized(text, NormalizationForm::C))
                        << std::hex << "U+" << static_cast<int>(letter) << " U+" << static_cast<int>(mark) << " before "
                        << after.size() << " code units";
                }
            }
        }
    }
}

// Random texts of decomposed Latin among characters that join, reorder, decompose or stand
// apart, in every form.
TEST(Normalization, AgreesWithIcuOnRandomTexts) {
    // The last three entries are single surrogates picked independently, so the texts contain both
    // unpaired ones and, when the first two meet, the pair for U+1D15E.
    const std::u16string alphabet =
        u"aeoAE <=>\u0300\u0301\u0308\u0323\u0327\u0338\u0340\u0344\u0345\u036F\u00E9\u00C5\u00DF\u201E\u2014"
        u"\u2126\u212B\u0B47\u0B3E\u1100\u1161\u11A8\uAC00\uF900\uFB01\u1E0B\xD834\xDD5E\xDC00";
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 20000; ++round) {
        std::u16string text(static_cast<std::size_t>(round % 24), u' ');
        // About one unit in three comes from the alphabet and the rest are "a" or "b", so marks
        // often follow a plain letter they can join, and stretches of plain text lie between the
        // special characters.
        for (char16_t& c : text) c = random() % 3 == 0 ? alphabet[pick(random)] : u"ab"[random() % 2];
        for (const NormalizationForm form :
             {NormalizationForm::C, NormalizationForm::D, NormalizationForm::KC, NormalizationForm::KD}) {
            ASSERT_EQ(normalizedString(text, form), icuNormalized(text, form)) << testing::PrintToString(text);
        }
    }
}

}  // namespace
}  // namespace halvik
