// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The encoding table: every encoding the library converts, under both of its numberings.
#include "halvik/chars/encodings.h"

#include <algorithm>
#include <array>

namespace halvik {
namespace {

// Holds the encodings as one compile-time table and searches it by text-encoding value or by
// string-encoding number. Small builders make the rows and differ in where the string-encoding
// number comes from: given, derived from the text-encoding value, or 0 for none. Both searches
// walk the table from the top and return the first match, so row order decides between rows that
// share a value. They are constexpr, which lets the static assertions check order and derived
// numbers during compilation; the exported functions wrap the same searches.
constexpr TextEncoding unicode(uint32_t format) {
    // The variant is part of the value, and findText compares whole values, so the Unicode rows
    // match requests for the default variant.
    return createTextEncoding(TextEncodingUnicodeDefault, TextEncodingDefaultVariant, format);
}

// A row whose string-encoding number is one of the core numbers.
constexpr EncodingEntry core(TextEncoding text, StringEncoding string, std::string_view converter,
                             EncodingCodec codec = EncodingCodec::Converter) {
    return {text, string, converter, codec};
}

// A row whose string-encoding number is derived from its text-encoding value.
constexpr EncodingEntry other(TextEncoding text, std::string_view converter,
                              EncodingCodec codec = EncodingCodec::Converter) {
    // The number is computed from the value instead of written beside it, so the two cannot drift
    // apart in a row built here.
    return {text, stringEncodingOfTextEncoding(text), converter, codec};
}

// A row for raw buffers only: it has no string-encoding number.
constexpr EncodingEntry bufferOnly(TextEncoding text, std::string_view converter) {
    // The 0 means "no number". findString turns 0 away before searching, so such a row can be
    // reached by its text-encoding value or by walking the table, not by a string-encoding number.
    return {text, 0, converter, EncodingCodec::Converter};
}

// The native-order rows of the 16- and 32-bit formats come before the byte-order-mark rows of
// the same values, so that a text-encoding value finds them first.
constexpr std::array table{
    bufferOnly(unicode(Unicode16BitFormat), "UTF16_PlatformEndian"),
    core(unicode(Unicode16BitFormat), UnicodeStringEncoding, "UTF-16"),
    bufferOnly(unicode(Unicode32BitFormat), "UTF32_PlatformEndian"),
    core(unicode(Unicode32BitFormat), UTF32StringEncoding, "UTF-32"),
    core(unicode(UnicodeUTF8Format), UTF8StringEncoding, "UTF-8", EncodingCodec::UTF8),
    other(unicode(UnicodeUTF7Format), "UTF-7"),
    other(unicode(UnicodeUTF16BEFormat), "UTF-16BE"),
    other(unicode(UnicodeUTF16LEFormat), "UTF-16LE"),
    other(unicode(UnicodeUTF32BEFormat), "UTF-32BE"),
    other(unicode(UnicodeUTF32LEFormat), "UTF-32LE"),
    other(unicode(UnicodeSCSUFormat), "SCSU"),

    core(TextEncodingMacRoman, MacOSRomanStringEncoding, "macintosh"),
    other(TextEncodingMacGreek, "x-mac-greek"),
    other(TextEncodingMacCyrillic, "x-mac-cyrillic"),
    other(TextEncodingMacCentralEurRoman, "x-mac-centraleurroman"),
    other(TextEncodingMacTurkish, "x-mac-turkish"),

    core(TextEncodingISOLatin1, ISOLatin1StringEncoding, "ISO-8859-1", EncodingCodec::ISOLatin1),
    core(TextEncodingISOLatin2, ISOLatin2StringEncoding, "ISO-8859-2"),
    other(TextEncodingISOLatin3, "ISO-8859-3"),
    other(TextEncodingISOLatin4, "ISO-8859-4"),
    other(TextEncodingISOLatinCyrillic, "ISO-8859-5"),
    other(TextEncodingISOLatinArabic, "ISO-8859-6"),
    other(TextEncodingISOLatinGreek, "ISO-8859-7"),
    other(TextEncodingISOLatinHebrew, "ISO-8859-8"),
    other(TextEncodingISOLatin5, "ISO-8859-9"),
    other(TextEncodingISOLatin6, "ISO-8859-10"),
    other(TextEncodingISOLatinThai, "ISO-8859-11"),
    other(TextEncodingISOLatin7, "ISO-8859-13"),
    other(TextEncodingISOLatin8, "ISO-8859-14"),
    other(TextEncodingISOLatin9, "ISO-8859-15"),
    // ICU's data has no ISO-8859-16; the library carries its table.
    other(TextEncodingISOLatin10, "ISO-8859-16", EncodingCodec::ISOLatin10),

    other(TextEncodingDOSLatinUS, "ibm-437"),
    other(TextEncodingDOSLatin1, "ibm-850"),
    other(TextEncodingDOSLatin2, "ibm-852"),
    other(TextEncodingDOSCyrillic, "ibm-855"),
    other(TextEncodingDOSRussian, "ibm-866"),
    other(TextEncodingDOSThai, "windows-874"),
    // The "Shift JIS" string encoding is the DOS (Windows) variant, code page 932.
    core(TextEncodingDOSJapanese, ShiftJISStringEncoding, "windows-31j"),
    other(TextEncodingDOSChineseSimplif, "windows-936"),
    other(TextEncodingDOSKorean, "windows-949"),
    other(TextEncodingDOSChineseTrad, "windows-950"),

    core(TextEncodingWindowsLatin1, WindowsCP1252StringEncoding, "windows-1252"),
    core(TextEncodingWindowsLatin2, WindowsCP1250StringEncoding, "windows-1250"),
    core(TextEncodingWindowsCyrillic, WindowsCP1251StringEncoding, "windows-1251"),
    core(TextEncodingWindowsGreek, WindowsCP1253StringEncoding, "windows-1253"),
    core(TextEncodingWindowsLatin5, WindowsCP1254StringEncoding, "windows-1254"),
    other(TextEncodingWindowsHebrew, "windows-1255"),
    other(TextEncodingWindowsArabic, "windows-1256"),
    other(TextEncodingWindowsBalticRim, "windows-1257"),
    other(TextEncodingWindowsVietnamese, "windows-1258"),

    core(TextEncodingUS_ASCII, ASCIIStringEncoding, "US-ASCII", EncodingCodec::ASCII),
    other(TextEncodingGB_18030_2000, "GB18030"),
    core(TextEncodingISO_2022_JP, ISO2022JPStringEncoding, "ISO-2022-JP"),
    other(TextEncodingISO_2022_JP_2, "ISO-2022-JP-2"),
    other(TextEncodingISO_2022_JP_1, "ISO-2022-JP-1"),
    other(TextEncodingISO_2022_CN, "ISO-2022-CN"),
    other(TextEncodingISO_2022_CN_EXT, "ISO-2022-CN-EXT"),
    other(TextEncodingISO_2022_KR, "ISO-2022-KR"),
    core(TextEncodingEUC_JP, JapaneseEUCStringEncoding, "EUC-JP"),
    other(TextEncodingEUC_CN, "EUC-CN"),
    other(TextEncodingEUC_TW, "EUC-TW"),
    other(TextEncodingEUC_KR, "EUC-KR"),
    other(TextEncodingShiftJIS, "Shift_JIS"),
    other(TextEncodingKOI8_R, "KOI8-R"),
    other(TextEncodingBig5, "Big5"),
    other(TextEncodingHZ_GB_2312, "HZ-GB-2312"),
    other(TextEncodingBig5_HKSCS_1999, "Big5-HKSCS"),
    other(TextEncodingKOI8_U, "KOI8-U"),
    other(TextEncodingEBCDIC_CP037, "ibm-37"),
};

// Finds the first row whose whole text-encoding value (base, variant and format) equals the
// request, or nullopt. For the 16-bit Unicode format two rows share one value, and the
// native-order row wins because it stands first.
constexpr std::optional<EncodingEntry> findText(TextEncoding encoding) {
    const uint32_t base = textEncodingBase(encoding);
    // Bases above TextEncodingUnicodeDefault up to 0x1FF are treated as the default Unicode base,
    // since the table lists Unicode under that base alone. Variant and format are kept: such a
    // base with UnicodeUTF8Format and the default variant finds the "UTF-8" row.
    if (base > TextEncodingUnicodeDefault && base <= 0x1FF)
        encoding =
            createTextEncoding(TextEncodingUnicodeDefault, textEncodingVariant(encoding), textEncodingFormat(encoding));
    const auto* row = std::find_if(table.begin(), table.end(),
                                   [encoding](const EncodingEntry& e) { return e.textEncoding == encoding; });
    if (row == table.end()) return std::nullopt;
    return *row;
}

// Finds the first row with this string-encoding number, or nullopt. UnicodeStringEncoding gives
// the "UTF-16" row although the native-order row comes earlier, because that one holds 0; the two
// numberings thus lead to different rows for the same format.
constexpr std::optional<EncodingEntry> findString(StringEncoding encoding) {
    // Without this test, 0 would match the first buffer-only row and come back as
    // "UTF16_PlatformEndian".
    if (encoding == 0) return std::nullopt;
    const auto* row = std::find_if(table.begin(), table.end(),
                                   [encoding](const EncodingEntry& e) { return e.stringEncoding == encoding; });
    if (row == table.end()) return std::nullopt;
    return *row;
}

// These two fail to compile when a byte-order-mark row is moved above its native-order row.
// Removing both rows of a format fails as well, since an empty optional cannot be read in a
// constant expression.
static_assert(findText(unicode(Unicode16BitFormat))->converterName == "UTF16_PlatformEndian");
static_assert(findText(unicode(Unicode32BitFormat))->converterName == "UTF32_PlatformEndian");
// This row gets its number from stringEncodingOfTextEncoding, so the check ties the derivation to
// the named constant.
static_assert(findString(UTF16BigEndianStringEncoding)->converterName == "UTF-16BE");
// The same check against a literal number, for a row outside the Unicode group.
static_assert(findString(0x80000632)->converterName == "GB18030");

}  // namespace

// The span views the static table itself, so it stays valid for the whole run. Its order is the
// search order, and it includes the buffer-only rows, whose number is 0.
std::span<const EncodingEntry> encodingTable() noexcept { return table; }

std::optional<EncodingEntry> findTextEncoding(TextEncoding encoding) { return findText(encoding); }

std::optional<EncodingEntry> findStringEncoding(StringEncoding encoding) { return findString(encoding); }

}  // namespace halvik
