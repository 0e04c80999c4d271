// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/chars/encodings.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <set>
#include <string>

using namespace halvik;

// Checks the two lookups into the encoding table, one by string encoding number and one by text
// encoding value, and then the table itself. Literal rows pin the converter name a number must
// give, or that it must give no entry at all. The last test walks the table, looks its rows up
// again by their own numbers and has ICU open the converters they name.
TEST(FindStringEncoding, CoreAndDerivedNumbers) {
    struct Row {
        StringEncoding encoding;
        const char* converter;  // nullptr: no row
    };
    // Literals such as 0x8000020F are 0x80000000 plus a text encoding, here 0x20F for ISO-8859-15.
    // An encoding with a core number is not found by the derived form as well, which is why
    // 0x80000201 gives nothing.
    const Row rows[] = {
        {ASCIIStringEncoding, "US-ASCII"},
        {JapaneseEUCStringEncoding, "EUC-JP"},
        {UTF8StringEncoding, "UTF-8"},
        {ISOLatin1StringEncoding, "ISO-8859-1"},
        {ShiftJISStringEncoding, "windows-31j"},
        {ISOLatin2StringEncoding, "ISO-8859-2"},
        {UnicodeStringEncoding, "UTF-16"},
        {WindowsCP1251StringEncoding, "windows-1251"},
        {WindowsCP1252StringEncoding, "windows-1252"},
        {WindowsCP1253StringEncoding, "windows-1253"},
        {WindowsCP1254StringEncoding, "windows-1254"},
        {WindowsCP1250StringEncoding, "windows-1250"},
        {ISO2022JPStringEncoding, "ISO-2022-JP"},
        {MacOSRomanStringEncoding, "macintosh"},
        {UTF16BigEndianStringEncoding, "UTF-16BE"},
        {UTF16LittleEndianStringEncoding, "UTF-16LE"},
        {UTF32StringEncoding, "UTF-32"},
        {UTF32BigEndianStringEncoding, "UTF-32BE"},
        {UTF32LittleEndianStringEncoding, "UTF-32LE"},
        {0x80000632, "GB18030"},
        {0x80000A02, "KOI8-R"},
        {0x80000A03, "Big5"},
        {0x8000020F, "ISO-8859-15"},
        {0x80000508, "windows-1258"},
        {0, nullptr},
        {NEXTSTEPStringEncoding, nullptr},
        {SymbolStringEncoding, nullptr},
        {NonLossyASCIIStringEncoding, nullptr},
        {0x80000100, nullptr},  // native-order UTF-16 is for raw buffers only
        {0x80000201, nullptr},  // Latin 1 has a core number of its own
        {0xFFFFFFFF, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encoding);
        const auto entry = findStringEncoding(row.encoding);
        if (row.converter == nullptr) {
            EXPECT_FALSE(entry.has_value());
        } else {
            // ASSERT leaves the test when there is no entry, so the next line does not dereference
            // an empty result.
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(entry->converterName, row.converter);
        }
    }
}

TEST(FindTextEncoding, Values) {
    struct Row {
        TextEncoding encoding;
        const char* converter;
    };
    // 0x08000100 is written out to pin the packed layout itself and not just what
    // createTextEncoding returns. There is no falling back to the base: Latin 1 with the UTF-8
    // format, or Mac Roman with variant 1, finds nothing. Shift-JIS gives Shift_JIS here but
    // windows-31j by its string number, so the two lookups cannot share that row.
    const Row rows[] = {
        {createTextEncoding(TextEncodingUnicodeDefault, 0, Unicode16BitFormat), "UTF16_PlatformEndian"},
        {createTextEncoding(TextEncodingUnicodeDefault, 0, Unicode32BitFormat), "UTF32_PlatformEndian"},
        {createTextEncoding(TextEncodingUnicodeDefault, 0, UnicodeUTF8Format), "UTF-8"},
        {0x08000100, "UTF-8"},
        {createTextEncoding(0x104, 0, UnicodeUTF8Format), "UTF-8"},
        {createTextEncoding(TextEncodingUnicodeDefault, 0, UnicodeUTF16LEFormat), "UTF-16LE"},
        {TextEncodingMacRoman, "macintosh"},
        {TextEncodingISOLatin1, "ISO-8859-1"},
        {TextEncodingISOLatin5, "ISO-8859-9"},
        {TextEncodingISOLatin9, "ISO-8859-15"},
        {TextEncodingISOLatin10, "ISO-8859-16"},
        {TextEncodingWindowsLatin2, "windows-1250"},
        {TextEncodingShiftJIS, "Shift_JIS"},
        {TextEncodingGB_18030_2000, "GB18030"},
        {createTextEncoding(TextEncodingUnicodeDefault, 0, 0x3F), nullptr},
        {createTextEncoding(TextEncodingISOLatin1, 0, UnicodeUTF8Format), nullptr},
        {createTextEncoding(TextEncodingMacRoman, 1, 0), nullptr},
        {TextEncodingNextStepLatin, nullptr},
        {0xFFFF, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encoding);
        const auto entry = findTextEncoding(row.encoding);
        if (row.converter == nullptr) {
            EXPECT_FALSE(entry.has_value());
        } else {
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(entry->converterName, row.converter);
        }
    }
}

TEST(EncodingTable, EveryRowIsFoundAndOpens) {
    std::set<StringEncoding> stringNumbers;
    for (const EncodingEntry& entry : encodingTable()) {
        SCOPED_TRACE(std::string(entry.converterName));
        EXPECT_EQ(findTextEncoding(entry.textEncoding)->textEncoding, entry.textEncoding);
        // Zero marks a row without a string number. Several rows may carry it, so it must stay out
        // of the duplicate check.
        if (entry.stringEncoding != 0) {
            // insert() reports false in second when the number is already in the set, which means
            // an earlier row uses it.
            EXPECT_TRUE(stringNumbers.insert(entry.stringEncoding).second) << "string number used twice";
            EXPECT_EQ(findStringEncoding(entry.stringEncoding)->converterName, entry.converterName);
        }
        // Rows with another codec are not opened, so their names need not be known to ICU.
        if (entry.codec == EncodingCodec::Converter) {
            UErrorCode status = U_ZERO_ERROR;
            // ucnv_open gets no length and reads up to a NUL, so a name in the table must be
            // NUL-terminated.
            UConverter* converter = ucnv_open(entry.converterName.data(), &status);
            EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
            // ICU ignores a null converter here, so the test can go on to the next row after a
            // failed open.
            ucnv_close(converter);
        }
    }
}
