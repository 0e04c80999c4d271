// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Job files: every value comes back to the bit, texts stay compact, and hostile bytes are refused
// with a reason.
#include "spool/job_file.h"

#include "spool_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <fstream>
#include <limits>

namespace halvik::testing {
namespace {

using namespace script;
using server::decodeJob;
using server::encodeJob;
using server::JobRecord;
using server::MailJob;
using server::ScriptJob;

// Checks the job file and delivery state formats from both sides: what the encoders write must
// read back identical, and damaged or hand-built bytes must be refused with an exact reason. The
// helpers build files byte by byte, apart from the encoder, so that a fault shared by encoder and
// decoder still shows. framed puts a correct header around a payload, which lets a test get past
// the length and checksum checks to the parser behind them. encoded records a test failure and
// returns an empty string when the encoder refuses a record.
std::string encoded(const JobRecord& record) {
    std::string reason;
    std::optional<std::string> bytes = encodeJob(record, reason);
    EXPECT_TRUE(bytes) << reason;
    return bytes.value_or("");
}

std::string littleEndian(uint64_t value, int width) {
    std::string bytes;
    // The lowest byte goes first: 1 in four bytes is 01 00 00 00. The width must not exceed 8, as
    // a shift by 64 bits or more is undefined.
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

// A job file around `payload`, laid out as job_file.h documents it; a delivery state file with
// its own magic.
std::string framed(std::string_view payload, uint32_t version = 1, std::string_view magic = "HVKJOB\r\n") {
    // The checksum covers the payload alone. With 8 bytes of magic, 4 of version, 8 of length and
    // 4 of checksum, the payload starts at byte 24, the base of the offsets expected in the tests
    // below.
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(payload.data()), payload.size());
    return std::string(magic) + littleEndian(version, 4) + littleEndian(payload.size(), 8) + littleEndian(crc, 4) +
           std::string(payload);
}

// Takes int so that values above 127, such as 0xC0, can stand in the braces without a narrowing
// error where char is signed.
std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (const int value : values) result.push_back(static_cast<char>(value));
    return result;
}

// Unsigned LEB128, as the format writes counts and lengths.
std::string varint(uint64_t value) {
    std::string result;
    // The cast keeps the low eight bits, of which the top one says that more bytes follow. 512
    // becomes 0x80 0x04: seven zero bits with the mark, then 512 >> 7 = 4.
    for (; value >= 0x80; value >>= 7) result.push_back(static_cast<char>(value | 0x80));
    result.push_back(static_cast<char>(value));
    return result;
}

// `depth` arrays, each holding the next, around a null.
Value nestedArrays(size_t depth) {
    Value value;
    // Moving the value built so far into the next array avoids copying the whole nest at each
    // level.
    for (size_t i = 0; i < depth; ++i) value = Value(Array{std::move(value)});
    return value;
}

TEST(JobFile, EveryValueComesBackToTheBit) {
    // The top mantissa bit tells quiet from signaling: it is set in 7FF8 and clear in 7FF0, where
    // the final 1 keeps the value from being infinity. FFF8 also has the sign bit set. A decoder
    // that normalized NaNs would lose these differences.
    const double quietNaN = std::bit_cast<double>(uint64_t{0x7FF8'0000'0000'0001});
    const double signalingNaN = std::bit_cast<double>(uint64_t{0x7FF0'0000'0000'0001});
    const double negativeNaN = std::bit_cast<double>(uint64_t{0xFFF8'0000'0000'0000});
    struct Row {
        const char* name;
        Value value;
    };
    // Rows that look alike guard the kind as well as the value: 1 as a signed integer, an unsigned
    // integer, a real, a text and a date must each come back as what it was. The texts with lone
    // or reversed surrogates are not valid UTF-16 and must still survive unchanged.
    const Row rows[] = {
        {"null", Null{}},
        {"false", false},
        {"true", true},
        {"smallest integer", std::numeric_limits<int64_t>::min()},
        {"minus one", int64_t{-1}},
        {"zero", int64_t{0}},
        {"largest integer", std::numeric_limits<int64_t>::max()},
        {"largest unsigned", std::numeric_limits<uint64_t>::max()},
        {"unsigned zero", uint64_t{0}},
        {"real zero", 0.0},
        {"negative zero", -0.0},
        {"quiet NaN with payload", quietNaN},
        {"signaling NaN", signalingNaN},
        {"negative NaN", negativeNaN},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min()},
        {"largest real", std::numeric_limits<double>::max()},
        {"empty text", u""},
        {"ASCII", u"plain text"},
        {"two-byte characters", u"Gr\u00FC\u00DFe"},
        {"CJK", u"\u4E16\u754C\u4F60\u597D"},
        {"surrogate pair", u"\U0001F600"},
        {"lone lead at the end", std::u16string(u"abc") + char16_t(0xD83D)},
        {"lone trail first", char16_t(0xDE00) + std::u16string(u"abc")},
        {"pair reversed", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}},
        {"NUL inside", std::u16string(u"a\0b", 3)},
        {"ASCII run then a lone surrogate", std::u16string(u"0123456789") + char16_t(0xDBFF) + u"x"},
        {"attributed, no runs", AttributedText{u"plain", {}}},
        {"attributed, every attribute", AttributedText{u"Hello",
                                                       {{{0, 5},
                                                         {true, true, true, true, u"Serif", 9.75, Color{1, 2, 3, 4},
                                                          Color{5, 6, 7, 8}, u"https://example.org/"}}}}},
        {"attributed, ranges past the text", AttributedText{u"", {{{std::numeric_limits<uint32_t>::max(), 1}, {}}}}},
        {"attributed, NaN font size", AttributedText{u"x", {{{0, 1}, {.fontSize = negativeNaN}}}}},
        {"date", Date{-978307200.25}},
        {"date NaN", Date{quietNaN}},
        {"date negative zero", Date{-0.0}},
        {"URL", Url{u"https://example.org/a%20b?\u00E9"}},
        {"data, empty", Data{}},
        {"data, every byte",
         [] {
             Data all(256);
             // Puts each byte value from 0 to 255 in the data once, zero and the values above 127
             // included.
             for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
             return Value(all);
         }()},
        {"array, empty", Array{}},
        {"array of look-alikes", Array{int64_t{1}, uint64_t{1}, 1.0, true, u"1", Url{u"1"}, Date{1}}},
        {"set, empty", Set{}},
        {"set in its order", Set({u"b", u"a", int64_t{3}, Null{}})},
        {"set of NaNs", Set({quietNaN, quietNaN})},
        {"dictionary, empty", Dictionary{}},
        {"dictionary with mixed keys", Dictionary({{u"z", 1},
                                                   {int64_t{2}, u"two"},
                                                   {Null{}, false},
                                                   {Array{u"k"}, Set({1})},
                                                   {Dictionary({{1, 2}}), Data{9}}})},
        {"nested", Array{Dictionary({{u"list", Array{Set(std::vector<Value>{Array{Dictionary{}}})}}})}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        // Each value goes into every value field of both record kinds, since each field is written
        // and read on its own. For the null row this also gives a script job whose function is
        // present but null.
        for (const JobRecord& record : {JobRecord(ScriptJob{u"/s.lua", row.value, row.value}),
                                        JobRecord(MailJob{row.value, row.value, row.value})}) {
            const std::optional<JobRecord> decoded = decodeJob(encoded(record), reason);
            ASSERT_TRUE(decoded) << reason;
            // Plain equality of doubles would not do here: a NaN is unequal to itself, and -0.0
            // equals 0.0 although their bits differ.
            EXPECT_TRUE(identical(*decoded, record));
        }
    }
}

TEST(JobFile, RecordsKeepTheirFields) {
    std::string reason;
    for (const NamedJob& job : sampleJobs()) {
        SCOPED_TRACE(job.name);
        const std::optional<JobRecord> decoded = decodeJob(encoded(job.record), reason);
        ASSERT_TRUE(decoded) << reason;
        EXPECT_TRUE(identical(*decoded, job.record));
    }
    // An absent function and an empty one are different jobs.
    const std::optional<JobRecord> empty = decodeJob(encoded(ScriptJob{u"/s.lua", Null{}, Value(u"")}), reason);
    ASSERT_TRUE(empty) << reason;
    // The function is optional in the record, so the file must mark its presence apart from its
    // text; an empty text alone could not tell the two jobs apart.
    EXPECT_TRUE(std::get<ScriptJob>(*empty).function.has_value());
}

TEST(JobFile, TextsTakeTheirShorterForm) {
    // With a million units the size of the text dwarfs everything else, so the 64 spare bytes in
    // each row cover the 24-byte header and the small fields but could not hide a longer form.
    constexpr size_t units = size_t{1} << 20;
    struct Row {
        const char* name;
        std::u16string text;
        size_t largestFile;
    };
    std::u16string asciiWithLoneSurrogate(units, u'a');
    // A lone surrogate takes three bytes in the UTF-8 form, so this text needs units + 2 bytes
    // there against 2 * units in UTF-16. One odd unit must not push the whole text into the longer
    // form.
    asciiWithLoneSurrogate[units / 2] = char16_t(0xD800);
    // A CJK character such as U+4E16 takes three bytes in UTF-8 and two in UTF-16, which is why
    // its row allows 2 * units and not 3 * units.
    const Row rows[] = {
        {"ASCII: a byte a character", std::u16string(units, u'a'), units + 64},
        {"ASCII with a lone surrogate", asciiWithLoneSurrogate, units + 64},
        {"two-byte letters", std::u16string(units, u'\u00E9'), 2 * units + 64},
        {"CJK: UTF-16 beats three bytes", std::u16string(units, u'\u4E16'), 2 * units + 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = encoded(MailJob{row.text, u"", u""});
        EXPECT_LE(file.size(), row.largestFile);
        std::string reason;
        const std::optional<JobRecord> decoded = decodeJob(file, reason);
        ASSERT_TRUE(decoded) << reason;
        EXPECT_TRUE(std::get<MailJob>(*decoded).body == Value(row.text));
    }
}

TEST(JobFile, DescriptorsAndTooDeepNestingAreNotWritten) {
    struct Row {
        const char* name;
        Value value;
        std::string reason;
    };
    // The second row hides the descriptor in a dictionary key, so the encoder has to look into
    // keys as well as values.
    const Row rows[] = {
        {"descriptor", Descriptor::text(u"d"), "a descriptor cannot be written to a job file"},
        {"descriptor as a dictionary key", Dictionary({{u"a", 1}, {Descriptor::null(), 2}}),
         "a descriptor cannot be written to a job file"},
        {"10,001 arrays", nestedArrays(10'001), "containers nested deeper than 10000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        // The value sits in the last field, behind two good ones. The encoder must still return
        // nothing rather than the part it could write.
        EXPECT_FALSE(encodeJob(MailJob{u"body", u"subject", row.value}, reason));
        EXPECT_EQ(reason, row.reason);
    }
}

TEST(JobFile, NestingUpToTheLimitComesBack) {
    // Exactly the limit. Together with the 10,001 arrays refused above, this pins the boundary for
    // the encoder and shows that the decoder accepts what the encoder writes.
    const Value deepest = nestedArrays(10'000);
    std::string reason;
    const std::optional<JobRecord> decoded = decodeJob(encoded(MailJob{deepest, u"", u""}), reason);
    ASSERT_TRUE(decoded) << reason;
    EXPECT_TRUE(std::get<MailJob>(*decoded).body == deepest);
}

const std::string& richSample() {
    // Built once, on the first call, and alive until the program ends, so tests may hold
    // references and views into it. ReadFromAFile compares against the same index 2, so the two
    // must change together.
    static const std::string sample = encoded(sampleJobs()[2].record);
    return sample;
}

TEST(JobFile, TruncatedAtEveryLength) {
    const std::string& file = richSample();
    for (size_t length = 0; length < file.size(); ++length) {
        std::string reason;
        EXPECT_FALSE(decodeJob(std::string_view(file).substr(0, length), reason));
        // The reason is the same wherever the cut falls. Even a part of the magic counts as
        // truncated and not as a foreign file, and a cut in the payload shows because the header
        // claims more bytes than are left.
        EXPECT_EQ(reason, "truncated") << length << " bytes";
    }
}

TEST(JobFile, EveryFlippedBitIsCaught) {
    const std::string& file = richSample();
    // The header takes 24 bytes; the rest is the payload, and an undamaged file claims exactly
    // this length.
    const uint64_t payloadLength = file.size() - 24;
    for (size_t at = 0; at < file.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = file;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            // The default covers bytes 20 onwards, the stored checksum and the payload. CRC-32
            // detects any single flipped bit, whichever side of the comparison it is on.
            std::string expected = "checksum mismatch";
            if (at < 8) {
                expected = "not a job file";
            } else if (at < 12) {
                // Rebuilds the damaged little-endian number from the intact version 1. Bit 0 of
                // byte 8 gives 1 ^ 1 = 0, bit 1 gives 1 ^ 2 = 3, and bit 0 of byte 9 gives 1 ^ 256
                // = 257.
                expected = "unknown version " + std::to_string(1u ^ (1u << (8 * (at - 8) + static_cast<size_t>(bit))));
            } else if (at < 20) {
                // The same for the 8-byte length, where the flip can go either way. From 100, bit
                // 0 gives 101, more than there is, so the file seems truncated; bit 2 gives 96,
                // which leaves 4 bytes over. The top bit claims more than 2^63 bytes, so the
                // decoder's comparison must not overflow.
                const uint64_t claimed = payloadLength ^ (uint64_t{1} << (8 * (at - 12) + static_cast<size_t>(bit)));
                expected = claimed > payloadLength
                               ? "truncated"
                               : std::to_string(payloadLength - claimed) + " bytes after the end of the job";
            }
            std::string reason;
            EXPECT_FALSE(decodeJob(damaged, reason));
            EXPECT_EQ(reason, expected) << "byte " << at << " bit " << bit;
        }
    }
}

TEST(JobFile, FramingFaults) {
    const std::string& file = richSample();
    struct Row {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    // The version rows carry a good payload and checksum, so the version is their only fault. The
    // largest one must be printed as an unsigned number. The text row is longer than a header, so
    // it is judged by its magic and not by its length.
    const Row rows[] = {
        {"empty", "", "truncated"},
        {"start of the magic", "HVK", "truncated"},
        {"text", "Hello, this is no job file at all", "not a job file"},
        {"PNG", "\x89PNG\r\n\x1a\n" + std::string(40, '\0'), "not a job file"},
        {"version 0", framed(bytes({2, 0, 0, 0}), 0), "unknown version 0"},
        {"version 2", framed(bytes({2, 0, 0, 0}), 2), "unknown version 2"},
        {"version 7", framed(bytes({2, 0, 0, 0}), 7), "unknown version 7"},
        {"largest version", framed(bytes({2, 0, 0, 0}), 0xFFFF'FFFF), "unknown version 4294967295"},
        {"header only", file.substr(0, 24), "truncated"},
        {"bytes appended", file + "abc", "3 bytes after the end of the job"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        EXPECT_FALSE(decodeJob(row.bytes, reason));
        EXPECT_EQ(reason, row.reason);
    }
}

TEST(JobFile, MalformedPayloads) {
    // The integer 1 in eight bytes, used twice below as the same dictionary key.
    const std::string one = littleEndian(1, 8);
    struct Row {
        const char* name;
        std::string payload;  // starts at byte 24 of the file
        std::string reason;
    };
    // Each level is two bytes, an array kind and a count of one, so the next level is the only
    // member of the one before.
    auto arrays = [](size_t depth) {
        std::string nest;
        for (size_t i = 0; i < depth; ++i) nest += bytes({11, 1});
        return nest;
    };
    // "Runs past the end" names the offset where the bytes stop; other reasons name the place of
    // the faulty item. In the repeated set member, byte 24 is the record kind, 25 the set, 26 its
    // count, 27 the first null and 28 the second, hence 28. Counts are held against the bytes
    // left: three dictionary entries need at least six bytes, a key and a value each, and only
    // five follow. In the nested arrays, level 10,001 starts at 25 + 2 * 10,000 = 20025, and a
    // million levels must stop at the same place.
    const Row rows[] = {
        {"nothing", "", "malformed at byte 24: runs past the end of the job"},
        {"unknown record kind", bytes({3}), "malformed at byte 24: unknown record kind 3"},
        {"unknown value kind", bytes({2, 14}), "malformed at byte 25: unknown value kind 14"},
        {"a mail without subject and recipients", bytes({2, 0}), "malformed at byte 26: runs past the end of the job"},
        {"bytes after the record", bytes({2, 0, 0, 0, 0}), "malformed at byte 28: bytes after the record"},
        {"function marker 2", bytes({1, 0, 0, 2}), "malformed at byte 27: a function marker other than 0 or 1"},
        {"function marker without function", bytes({1, 0, 0, 1}), "malformed at byte 28: runs past the end of the job"},
        {"overlong UTF-8", bytes({2, 6, 4, 0xC0, 0x80, 0, 0}), "malformed at byte 26: a text that is not UTF-8"},
        {"UTF-8 cut short", bytes({2, 6, 4, 'a', 0xE2, 0, 0}), "malformed at byte 26: a text that is not UTF-8"},
        {"UTF-16 past the end", bytes({2, 6, 5, 'a', 0}), "malformed at byte 29: runs past the end of the job"},
        {"repeated set member", bytes({2, 12, 2, 0, 0, 0, 0}), "malformed at byte 28: a repeated set member"},
        {"zero and negative zero in a set",
         bytes({2, 12, 2, 5}) + littleEndian(0, 8) + bytes({5}) + littleEndian(0x8000'0000'0000'0000, 8) +
             bytes({0, 0}),
         "malformed at byte 36: a repeated set member"},
        {"repeated dictionary key", bytes({2, 13, 2, 3}) + one + bytes({0, 3}) + one + bytes({0, 0, 0}),
         "malformed at byte 37: a repeated dictionary key"},
        {"count beyond the bytes", bytes({2, 11}) + varint(uint64_t{1} << 62),
         "malformed at byte 25: more members than bytes left"},
        {"dictionary count beyond the bytes", bytes({2, 13, 3, 0, 0, 0, 0, 0}),
         "malformed at byte 25: more members than bytes left"},
        {"data beyond the bytes", bytes({2, 10}) + varint(uint64_t{1} << 40),
         "malformed at byte 32: runs past the end of the job"},
        {"text beyond the bytes", bytes({2, 6}) + varint(uint64_t{1} << 63),
         "malformed at byte 36: runs past the end of the job"},
        {"number past 64 bits", bytes({2, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
         "malformed at byte 35: a number past 64 bits"},
        {"run past 32-bit indexes", bytes({2, 7, 0, 1}) + varint(uint64_t{1} << 32) + bytes({0, 0, 0, 0}),
         "malformed at byte 28: a run reaching past 32-bit indexes"},
        {"unknown run attribute", bytes({2, 7, 0, 1, 0, 0}) + varint(512) + bytes({0, 0}),
         "malformed at byte 28: unknown run attributes"},
        {"runs beyond the bytes", bytes({2, 7, 0}) + varint(uint64_t{1} << 60),
         "malformed at byte 36: runs past the end of the job"},
        {"10,001 arrays", bytes({2}) + arrays(10'001) + bytes({0, 0, 0}),
         "malformed at byte 20025: containers nested deeper than 10000"},
        {"a million arrays", bytes({2}) + arrays(1'000'000) + bytes({0, 0, 0}),
         "malformed at byte 20025: containers nested deeper than 10000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        // framed supplies the right length and checksum, so the fault is found by the payload
        // parser and not by the checks on the header.
        EXPECT_FALSE(decodeJob(framed(row.payload), reason));
        EXPECT_EQ(reason, row.reason);
    }
}

TEST(JobFile, ReadFromAFile) {
    TempDir folder;
    const std::filesystem::path file = folder.path() / "1.job";
    // Binary mode keeps the bytes as they are, and the stream closes with the statement, before
    // the file is read.
    std::ofstream(file, std::ios::binary) << richSample();
    std::string reason;
    const std::optional<JobRecord> read = server::readJobFile(file, reason);
    ASSERT_TRUE(read) << reason;
    EXPECT_TRUE(identical(*read, sampleJobs()[2].record));

    struct Row {
        const char* name;
        std::filesystem::path path;
        std::string reason;
    };
    // The link points to the good job file read above, so its refusal comes from being a link and
    // not from what it leads to.
    std::filesystem::create_symlink(file, folder.path() / "link.job");
    std::filesystem::create_directory(folder.path() / "folder.job");
    const Row rows[] = {
        {"missing", folder.path() / "2.job", "No such file or directory"},
        {"symbolic link", folder.path() / "link.job", "not a regular file"},
        {"folder", folder.path() / "folder.job", "not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(server::readJobFile(row.path, reason));
        // The rows share one string, so each refusal must replace the reason left by the row
        // before it.
        EXPECT_EQ(reason, row.reason);
    }
}

// The seed files of the fuzz target were written by the encoder of their day: they must still
// read, and be written again to the same bytes, or spools written before a change would be lost.
TEST(JobFile, EarlierFilesStillRead) {
    // Counts the files read, since an empty seed folder would otherwise let the test pass without
    // checking anything.
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SPOOL_SEEDS)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string content = contentOf(entry.path());
        std::string reason;
        const std::optional<JobRecord> decoded = decodeJob(content, reason);
        ASSERT_TRUE(decoded) << reason;
        // Stricter than reading alone: an encoder that began to choose another valid form for the
        // same record would fail here.
        EXPECT_EQ(encoded(*decoded), content);
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}

using server::DeliveryState;
using server::WallTime;

// The three times are plain milliseconds of one type in a row, so the compiler cannot catch a
// swap. Their order is accepted, next try, failed at, the same as in the file.
DeliveryState deliveryState(uint32_t attempts, int64_t acceptedMs, int64_t nextTryMs, int64_t failedAtMs,
                            std::string reason) {
    DeliveryState state;
    state.attempts = attempts;
    state.accepted = WallTime(std::chrono::milliseconds(acceptedMs));
    state.nextTry = WallTime(std::chrono::milliseconds(nextTryMs));
    state.failedAt = WallTime(std::chrono::milliseconds(failedAtMs));
    state.lastReason = std::move(reason);
    return state;
}

// The two formats share their framing and differ in the magic, which is eight bytes in both, so
// payload offsets start at 24 here too.
std::string stateFramed(std::string_view payload, uint32_t version = 1) {
    return framed(payload, version, "HVKDLV\r\n");
}

TEST(DeliveryStateFile, LaidOutAsDocumentedAndReadBack) {
    struct Row {
        const char* name;
        DeliveryState state;
        std::string payload;
    };
    // The payload is the attempt count as a varint, three 8-byte times, then the reason behind its
    // length in bytes: 19 for "451 try again later", and 5 for the last row, whose first letter
    // takes two. Negative times are two's complement, so ~0 is -1, ~1 is -2 and ~2 is -3.
    const Row rows[] = {
        {"never tried", deliveryState(0, 0, 0, 0, ""),
         varint(0) + littleEndian(0, 8) + littleEndian(0, 8) + littleEndian(0, 8) + varint(0)},
        {"deferred", deliveryState(3, 1'781'000'000'123, 1'781'000'960'000, 0, "451 try again later"),
         varint(3) + littleEndian(1'781'000'000'123, 8) + littleEndian(1'781'000'960'000, 8) + littleEndian(0, 8) +
             varint(19) + "451 try again later"},
        {"failed, before 1970, every attempt", deliveryState(0xFFFF'FFFF, -1, -2, -3, "\xC3\xA4 \\n"),
         varint(0xFFFF'FFFF) + littleEndian(~uint64_t{0}, 8) + littleEndian(~uint64_t{1}, 8) +
             littleEndian(~uint64_t{2}, 8) + varint(5) + "\xC3\xA4 \\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = server::encodeDeliveryState(row.state);
        // Comparing with hand-built bytes fixes the layout itself; a round trip alone would pass
        // even if encoder and decoder changed together.
        EXPECT_EQ(file, stateFramed(row.payload));
        std::string reason;
        const std::optional<DeliveryState> decoded = server::decodeDeliveryState(file, reason);
        ASSERT_TRUE(decoded) << reason;
        EXPECT_EQ(*decoded, row.state);
    }
}

TEST(DeliveryStateFile, DamageIsRefusedWithAReason) {
    // The three times take 24 bytes. Behind a one-byte attempt count at byte 24 they fill bytes 25
    // to 48, which puts the length of the reason at 49 and its text at 50.
    const std::string times = littleEndian(1, 8) + littleEndian(2, 8) + littleEndian(0, 8);
    const std::string good = server::encodeDeliveryState(deliveryState(1, 1, 2, 0, "why"));
    std::string flipped = good;
    // The last byte belongs to the reason's text, so the header stays valid and only the checksum
    // can notice the change.
    flipped.back() ^= 1;
    struct Row {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    // The claimed reason of 9 bytes has only 3, so the file ends at 50 + 3 = 53. With an empty
    // reason the state ends at 50, where the extra byte is reported. The file cut in its times
    // stops at 24 + 1 + 8 = 33.
    const Row rows[] = {
        {"empty", "", "truncated"},
        {"a job file", richSample(), "not a delivery state file"},
        {"version 2", stateFramed(varint(1) + times + varint(0), 2), "unknown version 2"},
        {"a flipped bit", flipped, "checksum mismatch"},
        {"bytes appended", good + "abc", "3 bytes after the end of the delivery state"},
        {"attempts past 32 bits", stateFramed(varint(uint64_t{1} << 32) + times + varint(0)),
         "malformed at byte 24: an attempt count past 32 bits"},
        {"a reason longer than the file", stateFramed(varint(1) + times + varint(9) + "why"),
         "malformed at byte 53: runs past the end of the job"},
        {"a byte after the state", stateFramed(varint(1) + times + varint(0) + "x"),
         "malformed at byte 50: bytes after the state"},
        {"cut in its times", stateFramed(varint(1) + littleEndian(1, 8)),
         "malformed at byte 33: runs past the end of the job"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        EXPECT_FALSE(server::decodeDeliveryState(row.bytes, reason));
        EXPECT_EQ(reason, row.reason);
    }
}

}  // namespace
}  // namespace halvik::testing
