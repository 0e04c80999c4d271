// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Kind forms: the colours of attributed text runs, read from their "#rrggbb" texts.
#include "bus/kind_forms.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace halvik::server {
namespace {

using script::Array;
using script::Color;
using script::Dictionary;
using script::Value;

// An attributed text form of one run over "ab" with the given attribute.
Value formWithRunAttribute(std::u16string_view name, Value attribute) {
    Dictionary run;
    run.set(u"location", int64_t{0});
    // Offset 0 and length 2 make the run cover the whole of "ab", so the range fits the text and a
    // refusal points at the attribute.
    run.set(u"length", int64_t{2});
    run.set(name, std::move(attribute));
    Dictionary form;
    form.set(u"string", u"ab");
    form.set(u"runs", Array{Value(std::move(run))});
    return Value(std::move(form));
}

TEST(KindForms, RunColours) {
    struct Row {
        std::u16string text;
        std::optional<Color> colour;  // std::nullopt: refused
    };
    // Six digits give an opaque colour and eight carry the alpha last: 80 is 128. The texts with
    // spaces, signs or "0x" are seven units long like "#000000", so a length check lets them
    // through and each digit has to be checked; a number parser such as strtol would take " f" or
    // "-1". The text with "é" has six units but seven bytes in UTF-8, so counting bytes would
    // mislead.
    const Row rows[] = {
        {u"#0a0B0c", Color{10, 11, 12, 255}},
        {u"#ffffff80", Color{255, 255, 255, 128}},
        {u"#000000", Color{0, 0, 0, 255}},
        {u"# f f f", std::nullopt},
        {u"#-1-1-1", std::nullopt},
        {u"#+1+1+1", std::nullopt},
        {u"#0x1234", std::nullopt},
        {u"#12345g", std::nullopt},
        {u"x123456", std::nullopt},
        {u"#12345", std::nullopt},
        {u"#1234567", std::nullopt},
        {u"#ff\u00e9ff", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.text));
        if (!row.colour) {
            // Only the exception matters, so the result is cast away; the continue below skips the
            // checks that need a value.
            EXPECT_THROW((void)valueOfKindForm("AttributedText", formWithRunAttribute(u"foregroundColor", row.text)),
                         ValueFormError);
            continue;
        }
        const Value value = valueOfKindForm("AttributedText", formWithRunAttribute(u"foregroundColor", row.text));
        const auto* text = value.getIf<script::AttributedText>();
        // The ASSERT forms end the test at a null pointer or a wrong run count, since the lines
        // after them rely on both.
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->runs.size(), 1u);
        EXPECT_EQ(text->runs[0].attributes.foregroundColor, row.colour);
    }
}

TEST(KindForms, RunFontSizes) {
    // A size that is no finite number would make a run that equals nothing, not even itself.
    struct Row {
        const char* name;
        // A Value rather than a double, so that a row can hold an integer, a fraction or text; the
        // whole number 12 must come back as 12.0.
        Value size;
        std::optional<double> points;  // std::nullopt: refused
    };
    const Row rows[] = {
        {"whole", int64_t{12}, 12.0},
        {"fraction", 10.5, 10.5},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"infinite", std::numeric_limits<double>::infinity(), std::nullopt},
        {"text", u"12", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.points) {
            EXPECT_THROW((void)valueOfKindForm("AttributedText", formWithRunAttribute(u"fontSize", row.size)),
                         ValueFormError);
            continue;
        }
        const Value value = valueOfKindForm("AttributedText", formWithRunAttribute(u"fontSize", row.size));
        const auto* text = value.getIf<script::AttributedText>();
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->runs.size(), 1u);
        EXPECT_EQ(text->runs[0].attributes.fontSize, row.points);
    }
}

}  // namespace
}  // namespace halvik::server
