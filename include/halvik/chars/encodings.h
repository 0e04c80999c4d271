// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The two numberings of character encodings that callers pass (packed text-encoding values and
// string-encoding numbers, fixed numbers stored in files and sent between programs) and the one
// table that maps both onto converters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace halvik {

// A packed text-encoding value: base | variant << 16 | format << 26, as createTextEncoding
// packs it. Bits 0-15 hold the base, 16-25 the variant, 26-31 the format.
using TextEncoding = uint32_t;

// A string-encoding number, as the text-string creation and conversion operations take it
// (UTF-8 is 4).
using StringEncoding = uint32_t;

// Text-encoding bases, with their fixed numbers.
enum TextEncodingBase : uint32_t {
    TextEncodingMacRoman = 0,
    TextEncodingMacGreek = 6,
    TextEncodingMacCyrillic = 7,
    TextEncodingMacCentralEurRoman = 29,
    TextEncodingMacSymbol = 33,
    TextEncodingMacTurkish = 35,
    // Unicode: the versions 0x101-0x1FF name the same encoding and are read as 0x100.
    TextEncodingUnicodeDefault = 0x100,
    TextEncodingISOLatin1 = 0x201,
    TextEncodingISOLatin2 = 0x202,
    TextEncodingISOLatin3 = 0x203,
    TextEncodingISOLatin4 = 0x204,
    TextEncodingISOLatinCyrillic = 0x205,
    TextEncodingISOLatinArabic = 0x206,
    TextEncodingISOLatinGreek = 0x207,
    TextEncodingISOLatinHebrew = 0x208,
    TextEncodingISOLatin5 = 0x209,
    TextEncodingISOLatin6 = 0x20A,
    TextEncodingISOLatinThai = 0x20B,
    TextEncodingISOLatin7 = 0x20D,
    TextEncodingISOLatin8 = 0x20E,
    TextEncodingISOLatin9 = 0x20F,
    TextEncodingISOLatin10 = 0x210,
    TextEncodingDOSLatinUS = 0x400,
    TextEncodingDOSLatin1 = 0x410,
    TextEncodingDOSLatin2 = 0x412,
    TextEncodingDOSCyrillic = 0x413,
    TextEncodingDOSRussian = 0x41B,
    TextEncodingDOSThai = 0x41D,
    TextEncodingDOSJapanese = 0x420,
    TextEncodingDOSChineseSimplif = 0x421,
    TextEncodingDOSKorean = 0x422,
    TextEncodingDOSChineseTrad = 0x423,
    TextEncodingWindowsLatin1 = 0x500,      // code page 1252
    TextEncodingWindowsLatin2 = 0x501,      // 1250
    TextEncodingWindowsCyrillic = 0x502,    // 1251
    TextEncodingWindowsGreek = 0x503,       // 1253
    TextEncodingWindowsLatin5 = 0x504,      // 1254
    TextEncodingWindowsHebrew = 0x505,      // 1255
    TextEncodingWindowsArabic = 0x506,      // 1256
    TextEncodingWindowsBalticRim = 0x507,   // 1257
    TextEncodingWindowsVietnamese = 0x508,  // 1258
    TextEncodingUS_ASCII = 0x600,
    TextEncodingGB_18030_2000 = 0x632,
    TextEncodingISO_2022_JP = 0x820,
    TextEncodingISO_2022_JP_2 = 0x821,
    TextEncodingISO_2022_JP_1 = 0x822,
    TextEncodingISO_2022_CN = 0x830,
    TextEncodingISO_2022_CN_EXT = 0x831,
    TextEncodingISO_2022_KR = 0x840,
    TextEncodingEUC_JP = 0x920,
    TextEncodingEUC_CN = 0x930,
    TextEncodingEUC_TW = 0x931,
    TextEncodingEUC_KR = 0x940,
    TextEncodingShiftJIS = 0xA01,
    TextEncodingKOI8_R = 0xA02,
    TextEncodingBig5 = 0xA03,
    TextEncodingHZ_GB_2312 = 0xA05,
    TextEncodingBig5_HKSCS_1999 = 0xA06,
    TextEncodingKOI8_U = 0xA08,
    TextEncodingNextStepLatin = 0xB01,
    TextEncodingNonLossyASCII = 0xBFF,
    TextEncodingEBCDIC_CP037 = 0xC02,
};

// The variant every base has; the tables know no other.
inline constexpr uint32_t TextEncodingDefaultVariant = 0;

// Formats of the Unicode base. The 16- and 32-bit formats are code units in the machine's
// own byte order, as they lie in a unichar (or 32-bit) array.
enum TextEncodingFormat : uint32_t {
    Unicode16BitFormat = 0,
    UnicodeUTF7Format = 1,
    UnicodeUTF8Format = 2,
    Unicode32BitFormat = 3,
    UnicodeUTF16BEFormat = 4,
    UnicodeUTF16LEFormat = 5,
    UnicodeUTF32BEFormat = 6,
    UnicodeUTF32LEFormat = 7,
    UnicodeSCSUFormat = 8,
};

[[nodiscard]] constexpr TextEncoding createTextEncoding(uint32_t base, uint32_t variant, uint32_t format) {
    return (base & 0xFFFFu) | ((variant & 0x3FFu) << 16) | ((format & 0x3Fu) << 26);
}
[[nodiscard]] constexpr uint32_t textEncodingBase(TextEncoding encoding) { return encoding & 0xFFFFu; }
[[nodiscard]] constexpr uint32_t textEncodingVariant(TextEncoding encoding) { return (encoding >> 16) & 0x3FFu; }
[[nodiscard]] constexpr uint32_t textEncodingFormat(TextEncoding encoding) { return encoding >> 26; }

// The string-encoding number of an encoding that has no number of its own among the core
// ones below: its text-encoding value with the top bit set (GB 18030 is 0x80000632).
[[nodiscard]] constexpr StringEncoding stringEncodingOfTextEncoding(TextEncoding encoding) {
    return encoding | 0x80000000u;
}

// The core string-encoding numbers.
inline constexpr StringEncoding ASCIIStringEncoding = 1;
inline constexpr StringEncoding NEXTSTEPStringEncoding = 2;
inline constexpr StringEncoding JapaneseEUCStringEncoding = 3;
inline constexpr StringEncoding UTF8StringEncoding = 4;
inline constexpr StringEncoding ISOLatin1StringEncoding = 5;
inline constexpr StringEncoding SymbolStringEncoding = 6;
inline constexpr StringEncoding NonLossyASCIIStringEncoding = 7;
inline constexpr StringEncoding ShiftJISStringEncoding = 8;
inline constexpr StringEncoding ISOLatin2StringEncoding = 9;
inline constexpr StringEncoding UnicodeStringEncoding = 10;
inline constexpr StringEncoding UTF16StringEncoding = UnicodeStringEncoding;
inline constexpr StringEncoding WindowsCP1251StringEncoding = 11;
inline constexpr StringEncoding WindowsCP1252StringEncoding = 12;
inline constexpr StringEncoding WindowsCP1253StringEncoding = 13;
inline constexpr StringEncoding WindowsCP1254StringEncoding = 14;
inline constexpr StringEncoding WindowsCP1250StringEncoding = 15;
inline constexpr StringEncoding ISO2022JPStringEncoding = 21;
inline constexpr StringEncoding MacOSRomanStringEncoding = 30;
inline constexpr StringEncoding UTF16BigEndianStringEncoding = 0x90000100;
inline constexpr StringEncoding UTF16LittleEndianStringEncoding = 0x94000100;
inline constexpr StringEncoding UTF32StringEncoding = 0x8C000100;
inline constexpr StringEncoding UTF32BigEndianStringEncoding = 0x98000100;
inline constexpr StringEncoding UTF32LittleEndianStringEncoding = 0x9C000100;

// Who converts an encoding: ICU's converter of that name, or the library's own code for the
// encodings that must be fast or that ICU lacks.
enum class EncodingCodec : uint8_t { Converter, UTF8, ISOLatin1, ASCII, ISOLatin10 };

// One row of the encoding table.
struct EncodingEntry {
    TextEncoding textEncoding;
    // The row's string-encoding number; 0 for the rows that exist only for raw buffers.
    StringEncoding stringEncoding;
    // ICU's converter name, zero-terminated (also given for the rows the library converts itself).
    std::string_view converterName;
    EncodingCodec codec;
};

// Every encoding the library converts, one row each. Two Unicode formats have two rows:
// as a text-encoding value, the 16- and 32-bit formats are native-order code units; as the
// string encodings Unicode (10) and UTF32, the same formats read a byte order mark when there
// is one (big-endian without it) and write a byte order mark followed by big-endian units.
[[nodiscard]] std::span<const EncodingEntry> encodingTable() noexcept;

// The row of a text-encoding value, or nullopt. Unicode versions 0x101-0x1FF are read as
// the default Unicode base; every other base must match exactly, variant and format too.
[[nodiscard]] std::optional<EncodingEntry> findTextEncoding(TextEncoding encoding);

// The row of a string-encoding number, or nullopt (also for NEXTSTEP, Symbol and
// NonLossyASCII, which have no converter here).
[[nodiscard]] std::optional<EncodingEntry> findStringEncoding(StringEncoding encoding);

}  // namespace halvik
