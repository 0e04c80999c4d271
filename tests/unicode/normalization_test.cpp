#include "halvik/unicode/normalization.h"

#include <gtest/gtest.h>

namespace halvik {
namespace {

TEST(Normalization, Forms) {
    struct Row {
        std::u16string_view input;
        NormalizationForm form;
        std::u16string_view expected;
    };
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
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(row.form));
        EXPECT_EQ(normalized(row.input, row.form), row.expected);
        EXPECT_TRUE(isNormalized(row.expected, row.form));
    }
}

}  // namespace
}  // namespace halvik
