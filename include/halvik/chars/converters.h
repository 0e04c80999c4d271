// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Conversions of raw character buffers between UTF-8, UTF-16 and the encodings of the encoding
// table, without text-string objects. The caller owns every buffer.
#pragma once

#include <cstdint>

#include "halvik/chars/encodings.h"
#include "halvik/types.h"

namespace halvik {

// Loads the converter data of every encoding in the table once (thread-safe; later calls do
// nothing). Optional: the conversions need no preparation, and convertEncodingToUnicode calls it
// itself; a program may call it at start-up to take the load out of its first conversion.
void initUnicodeConverters();

// Each conversion below returns the number of units it wrote (UTF-16 code units or UTF-8 bytes)
// and never reads past `sourceLength` nor writes past `capacity`. It stops
//  - at the end of the source; an incomplete sequence there writes nothing and is forgotten,
//    so the next call starts afresh;
//  - when the next character does not fit whole (a surrogate pair or a UTF-8 sequence is
//    never split);
//  - before an invalid sequence (malformed or overlong UTF-8, a UTF-8 surrogate, a lone UTF-16
//    surrogate, a byte the source encoding does not define), keeping what was written before it.
// Units past the returned count may have been overwritten. A null buffer writes nothing.
// The functions keep no state and may run on any number of threads at once.

// Strict UTF-8 to UTF-16. convertUTF8ToUnicode("a\xC3\xA9", 3, dst, 2) writes u"aé" and returns 2.
[[nodiscard]] uint32_t convertUTF8ToUnicode(const char* source, uint32_t sourceLength, unichar* destination,
                                            uint32_t capacity) noexcept;

// UTF-16 to UTF-8. convertUnicodeToUTF8(u"é", 1, dst, 2) writes 0xC3 0xA9 and returns 2.
[[nodiscard]] uint32_t convertUnicodeToUTF8(const unichar* source, uint32_t sourceLength, char* destination,
                                            uint32_t capacity) noexcept;

// Bytes in the encoding of the packed text-encoding value (the table in encodings.h) to UTF-16.
// Returns 0 and writes nothing when the table has no row for the value. The 16- and 32-bit
// Unicode formats are read in the machine's byte order, a byte order mark included as U+FEFF.
[[nodiscard]] uint32_t convertEncodingToUnicode(const char* source, uint32_t sourceLength, TextEncoding encoding,
                                                unichar* destination, uint32_t capacity) noexcept;

}  // namespace halvik
