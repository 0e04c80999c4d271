// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Opening ICU converters of the encoding table, owned by a unique_ptr.
#pragma once

#include <unicode/ucnv.h>

#include <memory>

#include "halvik/chars/encodings.h"

namespace halvik::detail {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPointer = std::unique_ptr<UConverter, ConverterCloser>;

// A fresh converter for the row (the table's names are zero-terminated), or null when ICU
// cannot make one.
inline ConverterPointer openConverter(const EncodingEntry& entry) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPointer converter(ucnv_open(entry.converterName.data(), &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

}  // namespace halvik::detail
