// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The natural order must be antisymmetric in sign, and zero exactly when both directions are
// zero, for any two texts (digit runs of any length, lone surrogates, every code unit value).
#include <cstdlib>

#include "halvik/path/natural_order.h"
#include "text_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t split = data[0] % (size);
    const std::u16string a = halvik::fuzz::Input(data + 1, split).rest();
    const std::u16string b = halvik::fuzz::Input(data + 1 + split, size - 1 - split).rest();
    using Order = int32_t (*)(std::u16string_view, std::optional<std::u16string_view>);
    for (Order order :
         {halvik::compareWithLastPathComponent, halvik::caseInsensitiveCompareWithLastPathComponent,
          halvik::nonUmlautedCaseInsensitiveCompareWithLastPathComponent, halvik::compareLastPathComponent}) {
        const int32_t ab = order(a, b), ba = order(b, a);
        if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
        if (order(a, a) != 0 || order(a, std::nullopt) != -1) std::abort();
    }
    return 0;
}
