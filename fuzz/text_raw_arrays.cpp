// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The operations that take raw arrays of code units or bytes: the order of two arrays is
// antisymmetric, and decoding and appending never read past the counts given.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "halvik/text/editing.h"
#include "halvik/text/predicates.h"
#include "halvik/text/string_creation.h"
#include "halvik/text/string_lists.h"
#include "halvik/unicode/comparison.h"
#include "text_fuzz_input.h"

namespace {

int sign(int32_t value) { return (value > 0) - (value < 0); }

// A copy of `text` in a heap block of exactly its size, so that reading past it is caught.
std::unique_ptr<char16_t[]> exactCopy(const std::u16string& text) {
    auto copy = std::make_unique<char16_t[]>(text.size());
    std::copy(text.begin(), text.end(), copy.get());
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace halvik;
    HALVIK_FUZZ_CHECK(isAsciiString(std::span<const uint8_t>(data, size)) ==
                      std::all_of(data, data + size, [](uint8_t byte) { return byte < 0x80; }));
    const auto bytes = std::make_unique<char[]>(size);
    std::copy(data, data + size, bytes.get());
    const uint32_t encoding = size > 0 ? data[0] % 32 : 0;
    (void)stringWithCString(bytes.get(), static_cast<uint32_t>(size), encoding);

    fuzz::Input input(data, size);
    const std::u16string first = input.text(input.number() % 64);
    const std::u16string second = input.rest();
    const auto a = exactCopy(first);
    const auto b = exactCopy(second);
    const auto na = static_cast<uint32_t>(first.size());
    const auto nb = static_cast<uint32_t>(second.size());

    HALVIK_FUZZ_CHECK(sign(compareCharacters(a.get(), na, b.get(), nb)) ==
                      -sign(compareCharacters(b.get(), nb, a.get(), na)));
    HALVIK_FUZZ_CHECK(sign(compareCharacters(a.get(), na, b.get(), nb)) == sign(first.compare(second)));
    HALVIK_FUZZ_CHECK(sign(caseInsensitiveCompareCharacters(a.get(), na, b.get(), nb)) ==
                      -sign(caseInsensitiveCompareCharacters(b.get(), nb, a.get(), na)));
    HALVIK_FUZZ_CHECK(caseInsensitiveCompareCharacters(a.get(), na, a.get(), na) == 0);

    std::u16string appended = first;
    appendCharacters(appended, b.get(), nb);
    HALVIK_FUZZ_CHECK(appended == first + second);

    // The table-driven equality gives the answer of full case folding.
    HALVIK_FUZZ_CHECK(isEqualToStringNoCase(first, second) ==
                      (first.size() == second.size() && equalsNoCase(first, second)));
    HALVIK_FUZZ_CHECK(!isAsciiEqualToStringNoCase(first, second) || first.size() == second.size());
    return 0;
}
