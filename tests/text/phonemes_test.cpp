// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/phonemes.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvik {
namespace {

using testing::traceable;

TEST(GermanToEnglishPhonemes, RewritesGroupsInTableOrder) {
    struct Row {
        std::u16string_view text, spoken;
        // clang-format off
    } rows[] = {
        {u"", u""},
        {u"Hallo", u"HAR LOW"},
        {u"Heute", u"HOI TE"},
        {u"\u00FCber", u"UIBARE"},
        {u"x", u"KS"},
        {u"Ich liebe dich", u"EEHSH lEEbAI dEEHSH"},
        {u"Das ist gut", u"DAS EAst gOOt"},
        {u"M\u00FCller", u"mOOllAIR"},
        {u"sch\u00F6n", u"SHOn"},
        {u"Stra\u00DFe", u"strUSAI"},
        {u"Zeit", u"TSIGHt"},
        {u"Wie geht es dir", u"wEE GAYht ESS dEAr"},  // " ge" takes the 'ge' before "geht" can
        {u"3+4=7", u" drIGH  plOOs  FEEr  glIGHCK  sEEbAIn "},
        {u"a<b", u"U CLYENAIR b"},
        {u"Stein", u"stEYEN"},
        {u"rest", u"rESSt"},
        {u"keiner", u"KYENAIR"},
        {u"123", u" EYENs  TSwIGH  drIGH "},
        {u"?!.,;", u"?!.,;"},
        {u"geschickt", u"GAY SHICKT"},
        {u"Mu\u0308ller", u"mOO\u0308llAIR"},  // a decomposed umlaut is a plain 'u' and a mark
        {u"\xD800" u"a", u"\xD800U"},
        {u"\u00C4u", u"OI"},  // lower-cased first, so the capital joins the group
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        EXPECT_EQ(stringByConvertingGermanToEnglishPhonemes(row.text), row.spoken);
    }
}

TEST(GermanToEnglishPhonemes, NoDigitOrCapitalFromTheTextSurvives) {
    const std::u16string spoken = stringByConvertingGermanToEnglishPhonemes(u"Bob 42 MAL 7% & BBQ");
    for (char16_t c : spoken) EXPECT_FALSE(c >= u'0' && c <= u'9') << traceable(spoken);
    EXPECT_EQ(spoken.find(u"bob "), 0u) << traceable(spoken);
}

}  // namespace
}  // namespace halvik
