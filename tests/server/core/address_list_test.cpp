// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The check of a mail's "To" text: RFC 5322 address lists with UTF-8, each refusal with its
// reason, and for every accepted list the same mailboxes as the MIME library that builds the
// mail reads, so that what the server accepts is what is delivered.
#include "core/address_list.h"

#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/vmime.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvik::server {
namespace {

// Runs the check and returns the mailboxes it reports, in the order of the callbacks, while the
// full result goes out through check and replaces what that held. The callback gets a view, so
// each address is copied into a string that outlives the call.
std::vector<std::string> checkedMailboxes(const std::string& list, std::size_t limit, AddressListCheck& check) {
    std::vector<std::string> mailboxes;
    check = checkAddressList(list, limit, [&](std::string_view address) { mailboxes.emplace_back(address); });
    return mailboxes;
}

// Joins the two halves vmime keeps apart into the one "local@domain" text that the check reports,
// so the lists compare as plain strings. The buffers are taken as they are, without a charset
// conversion.
void addMailbox(std::vector<std::string>& mailboxes, const vmime::mailbox& mailbox) {
    const vmime::emailAddress& email = mailbox.getEmail();
    mailboxes.push_back(email.getLocalName().getBuffer() + "@" + email.getDomainName().getBuffer());
}

// The mailboxes, groups flattened, of the list as vmime parses it for the mail (the mail
// builder's settings), and again of the header vmime generates from that.
std::vector<std::string> vmimeMailboxes(const std::string& list) {
    // vmime needs a platform handler before it is used. The initializer of a function-local static
    // runs once, at the first call, so later calls leave the handler alone; the bool exists only
    // to carry that initializer.
    static const bool platformSet = [] {
        vmime::platform::setHandler<vmime::platforms::posix::posixHandler>();
        return true;
    }();
    (void)platformSet;
    vmime::parsingContext utf8Headers;
    utf8Headers.setInternationalizedEmailSupport(true);
    vmime::addressList parsed;
    parsed.parse(utf8Headers, list);
    std::vector<std::string> mailboxes;
    for (const auto& address : parsed.getAddressList()) {
        if (!address->isGroup()) {
            addMailbox(mailboxes, *vmime::dynamicCast<vmime::mailbox>(address));
            continue;
        }
        for (const auto& member : vmime::dynamicCast<vmime::mailboxGroup>(address)->getMailboxList())
            addMailbox(mailboxes, *member);
    }
    return mailboxes;
}

// Each row goes through checkAddressList and through vmime, and both must give the expected
// mailboxes in the order of the text, with names, comments and empty elements dropped. A form
// newly accepted by the check belongs here, since the comparison with vmime shows whether the mail
// would go to the same addresses.
TEST(AddressList, AcceptsListsAndNamesTheirMailboxesAsTheMailBuilderDoes) {
    const std::string longLocal(64, 'l');
    const std::string longLabel(63, 'd');
    // Three labels of 63 with their dots are 192 bytes and 60 more make 252, so "a@" before it
    // gives 254, the longest address accepted. The last label stays under 63, so the label limit
    // holds too.
    const std::string longDomain = longLabel + "." + longLabel + "." + longLabel + "." + std::string(60, 'd');  // 252
    struct Row {
        std::string list;
        std::vector<std::string> mailboxes;
    };
    // Separators inside quotes or comments must not split an element: the comma in "Smith, Ann"
    // belongs to the name. Parentheses, angle brackets and quotes found there are paired in these
    // rows, as in "Smith (Sales)"; the unpaired "Smith (Sales" is among the refusals of the next
    // test.
    const Row rows[] = {
        {"ann@example.org", {"ann@example.org"}},
        {"ann@localhost", {"ann@localhost"}},
        {"Ann <ann@example.org>", {"ann@example.org"}},
        {"<ann@example.org>", {"ann@example.org"}},
        {"Ann Smith <ann.smith@mail.example.org>, bob@example.org", {"ann.smith@mail.example.org", "bob@example.org"}},
        {"\"Smith, Ann\" <ann@example.org>, bob@example.org", {"ann@example.org", "bob@example.org"}},
        {"\"Ann \\\"the boss\\\" Smith\" <ann@example.org>", {"ann@example.org"}},
        {"\"ann@example.org\" <ann@example.org>", {"ann@example.org"}},
        {"\"Smith (Sales)\" <ann@example.org>, b@example.org", {"ann@example.org", "b@example.org"}},
        {"John Q. Public <jqp@example.org>", {"jqp@example.org"}},
        {"Ann \"the boss\" Smith <ann@example.org>", {"ann@example.org"}},
        {"=?utf-8?Q?J=C3=B6rg?= <joerg@example.org>", {"joerg@example.org"}},
        {"a!#$%&'*+-/?^_`{|}~=z@example.org", {"a!#$%&'*+-/?^_`{|}~=z@example.org"}},
        {"first.last+tag@sub-domain.example.org", {"first.last+tag@sub-domain.example.org"}},
        // groups
        {"Team: ann@example.org, Bob <bob@example.org>;", {"ann@example.org", "bob@example.org"}},
        {"Team: ann@example.org;, carl@example.org", {"ann@example.org", "carl@example.org"}},
        {"carl@example.org, Team: ann@example.org, bob@example.org; , dora@example.org",
         {"carl@example.org", "ann@example.org", "bob@example.org", "dora@example.org"}},
        {"undisclosed-recipients:;, ann@example.org", {"ann@example.org"}},
        {"\"The Team\": ann@example.org;", {"ann@example.org"}},
        // comments and white space
        {"ann@example.org (Ann Smith)", {"ann@example.org"}},
        {"(Ann) Ann <ann@example.org>", {"ann@example.org"}},
        {"Team: (Ann) Ann <ann@example.org>;", {"ann@example.org"}},
        {"\"A\" (c) <a@example.org>", {"a@example.org"}},
        {"ann@example.org(c),bob@example.org", {"ann@example.org", "bob@example.org"}},
        {"<ann@example.org>(c)", {"ann@example.org"}},
        {"Ann (the (nested) boss) <ann@example.org>", {"ann@example.org"}},
        {"Ann <ann@example.org> (work), bob@example.org (home)", {"ann@example.org", "bob@example.org"}},
        {"Ann < ann@example.org >", {"ann@example.org"}},
        {"Ann <(mail) ann@example.org (work)>", {"ann@example.org"}},
        {"ann@example.org (say \"hi\", or not)", {"ann@example.org"}},
        {"ann@example.org (a \\) b)", {"ann@example.org"}},
        {"\t ann@example.org \t,\tbob@example.org\t", {"ann@example.org", "bob@example.org"}},
        {"Ann\t<ann@example.org>", {"ann@example.org"}},
        // empty elements
        {"ann@example.org, , bob@example.org", {"ann@example.org", "bob@example.org"}},
        {"ann@example.org,", {"ann@example.org"}},
        {", ann@example.org", {"ann@example.org"}},
        {",,ann@example.org,,bob@example.org,,", {"ann@example.org", "bob@example.org"}},
        {"Team: , ann@example.org, ;", {"ann@example.org"}},
        // UTF-8
        {"Jörg Müller <joerg@example.org>", {"joerg@example.org"}},
        {"\"Müller, Jörg\" <joerg@example.org>", {"joerg@example.org"}},
        {"joerg@bücher.example", {"joerg@bücher.example"}},
        {"yonghu@例子.广告", {"yonghu@例子.广告"}},
        {"Ann (📧) <ann@example.org>", {"ann@example.org"}},
        // at the limits
        {longLocal + "@example.org", {longLocal + "@example.org"}},
        {"a@" + longLabel + ".org", {"a@" + longLabel + ".org"}},
        {"a@" + longDomain, {"a@" + longDomain}},  // 254 bytes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list);
        AddressListCheck check;
        // This call fills check, so it comes before the lines that read it. The limit of 1000 is
        // far above the mailboxes of any row, so it plays no part.
        EXPECT_EQ(checkedMailboxes(row.list, 1000, check), row.mailboxes);
        EXPECT_EQ(check.refusal, "");
        // The count is a result of its own beside the callbacks, so it is compared with the number
        // of mailboxes too.
        EXPECT_EQ(check.mailboxes, row.mailboxes.size());
        EXPECT_EQ(vmimeMailboxes(row.list), row.mailboxes);
    }
}

TEST(AddressList, RefusesWithTheReasonAndTheTextAtFault) {
    const std::string label(63, 'd');
    // Three labels with their dots are 192 bytes. In the last row 59 bytes, "@", these and "org"
    // make 255, one over the address limit, while the local part, the labels and the domain of 195
    // bytes keep within theirs.
    const std::string longLabels = label + "." + label + "." + label + ".";
    struct Row {
        std::string list;
        // Control characters and bytes that are not UTF-8 are expected as escapes, such as "\r" or
        // "\xf6", so the refusal stays one readable line.
        std::string refusal;
    };
    // A row with several faults fixes which one is named: the domain of 256 bytes is also a label
    // over 63 and makes an address over 254, yet the domain limit is reported. Long quotes are cut
    // after 64 bytes and the rest is counted: 65 local bytes and the 12 of "@example.org" are 77,
    // so 13 more are named. The NUL row gives its length, 16, because a string built from the bare
    // literal would end at the NUL.
    const Row rows[] = {
        {"", "the list is empty"},
        {" \t ", "the list is empty"},
        {",", "the list names no mailbox"},
        {" , ,", "the list names no mailbox"},
        {"undisclosed-recipients:;", "the list names no mailbox"},
        // line breaks and NUL, wherever they are
        {"sink@example.org\r\nBcc: victim@example.org", "\"sink@example.org\\r\" holds a carriage return"},
        {"sink@example.org\nBcc: victim@example.org", "\"sink@example.org\\n\" holds a line feed"},
        {std::string("ann@exa\0mple.org", 16), "\"ann@exa\\x00\" holds a NUL character"},
        {"\"Ann\r\n Smith\" <ann@example.org>", "\"\"Ann\\r\" holds a carriage return"},
        {"Ann (work\n) <ann@example.org>", "\"Ann (work\\n\" holds a line feed"},
        {"\nann@example.org", "\"\\n\" holds a line feed"},
        // addresses
        {"ann", "\"ann\" has no \"@\""},
        {"Ann Smith", "\"Ann Smith\" has no \"@\""},
        {"Ann <ann>", "\"Ann <ann\" has no \"@\""},
        {"ann@", "\"ann@\" has no domain"},
        {"ann@, bob@example.org", "\"ann@\" has no domain"},
        {"Ann <ann@>", "\"Ann <ann@\" has no domain"},
        {"@example.org", "\"@\" has no local part"},
        {"Ann <@example.org>", "\"Ann <@\" has no local part"},
        {"Ann <>", "\"Ann <>\" has no address inside \"<\" and \">\""},
        {"ann@@example.org", "\"ann@@\" has an unexpected \"@\""},
        {"ann@example.org@example.org", "\"ann@example.org@\" has an unexpected \"@\""},
        {".ann@example.org", "\".ann@\" has a dot out of place in its local part"},
        {"ann.@example.org", "\"ann.@\" has a dot out of place in its local part"},
        {"ann..smith@example.org", "\"ann..smith@\" has a dot out of place in its local part"},
        {"ann@example..org", "\"ann@example..org\" has an empty domain label"},
        {"ann@.example.org", "\"ann@.example.org\" has an empty domain label"},
        {"ann@example.org.", "\"ann@example.org.\" has an empty domain label"},
        {"ann smith@example.org", "\"ann smith@\" has a display name without \"<\" and \">\" around its address"},
        {"ann @example.org", "\"ann @\" has a space or comment beside \"@\""},
        {"ann@ example.org", "\"ann@ \" has a space or comment beside \"@\""},
        {"ann(x)@example.org", "\"ann(x)@\" has a space or comment beside \"@\""},
        {"Ann <ann @ example.org>", "\"Ann <ann @\" has a space or comment beside \"@\""},
        {"\"ann smith\"@example.org", "\"\"ann smith\"@\" has a quoted local part, which is not supported"},
        {"Ann <\"ann\"@example.org>", "\"Ann <\"ann\"@\" has a quoted local part, which is not supported"},
        {"ann@[192.0.2.1]", "\"ann@[\" has a domain literal, which is not supported"},
        {"=?utf-8?q?ann?=@example.org", "\"=?utf-8?q?ann?=@\" has a local part beginning \"=?\" like an encoded word"},
        {"ann@example.org Smith", "\"ann@example.org S\" has an unexpected \"S\""},
        {"ann@example.org; bob@example.org", "\"ann@example.org;\" has an unexpected \";\""},
        {"ann@example.org <bob@example.org>", "\"ann@example.org <\" has an unexpected \"<\""},
        {"Ann <ann@example.org", "\"Ann <ann@example.org\" misses \">\""},
        {"Ann <ann@example.org>>", "\"Ann <ann@example.org>>\" has an unexpected \">\""},
        {"Ann <ann@example.org> <bob@example.org>", "\"Ann <ann@example.org> <\" has an unexpected \"<\""},
        {"Ann <ann@example.org x>", "\"Ann <ann@example.org x\" has an unexpected \"x\""},
        {".Ann <ann@example.org>", "\".\" has an unexpected \".\""},
        {"[ann]@example.org", "\"[\" has an unexpected \"[\""},
        {"ann\\@example.org", "\"ann\\\" has an unexpected \"\\\""},
        {"\x1b[31mann@example.org", "\"\\x1b\" has an unexpected \"\\x1b\""},
        {"ann@exam\x7fple.org", "\"ann@exam\\x7f\" has an unexpected \"\\x7f\""},
        {"j\xf6rg@example.org", "\"j\\xf6\" has a byte that is not UTF-8"},
        {"jörg@bücher.example", "\"jörg@\" has a local part that is not ASCII, which mail cannot be sent to from here"},
        {"Ann \xc3 <ann@example.org>", "\"Ann \\xc3\" has a byte that is not UTF-8"},
        // quoted strings and comments
        {"\"Ann <ann@example.org>", "\"\"Ann <ann@example.org>\" misses its closing quote"},
        {"\"Ann\\", "\"\"Ann\\\" ends in \"\\\""},
        {"Ann (work <ann@example.org>", "\"Ann (work <ann@example.org>\" misses a closing parenthesis"},
        {"Ann ((work) <ann@example.org>", "\"Ann ((work) <ann@example.org>\" misses a closing parenthesis"},
        {"Ann (work)) <ann@example.org>", "\"Ann (work))\" has an unexpected \")\""},
        // groups
        {"Team: ann@example.org", "\"Team: ann@example.org\" misses the \";\" that closes its group"},
        {"Team: ann@example.org, ", "\"Team: ann@example.org, \" misses the \";\" that closes its group"},
        {"Team: ann@example.org bob@example.org;", "\"Team: ann@example.org b\" has an unexpected \"b\""},
        {"Team: Sub: ann@example.org;;", "\"Sub:\" has a group inside a group"},
        {"Team: ann@example.org; bob@example.org", "\"Team: ann@example.org; b\" has an unexpected \"b\""},
        {"Team: bob@;", "\"bob@\" has no domain"},
        // what the mail builder would read as something else
        {"ann@example.org, (nobody), bob@example.org", "\"(nobody)\" is an empty list element holding a comment"},
        {"ann@example.org, (nobody)", "\"(nobody)\" is an empty list element holding a comment"},
        {"Team: (nobody);", "\"(nobody)\" is an empty list element holding a comment"},
        {"(Ann) ann@example.org", "\"(Ann) ann@\" has a comment before an address without \"<\" and \">\""},
        {"Team: (Ann) ann@example.org;", "\"(Ann) ann@\" has a comment before an address without \"<\" and \">\""},
        {"\"Smith (Sales\" <ann@example.org>, bob@example.org",
         "\"\"Smith (Sales\"\" has \"(\", \"<\", \">\" or '\"' unpaired inside quotes or a comment"},
        {"\"a<b\" <ann@example.org>",
         "\"\"a<b\"\" has \"(\", \"<\", \">\" or '\"' unpaired inside quotes or a comment"},
        {"ann@example.org (5\" disk), bob@example.org",
         "\"ann@example.org (5\" disk)\" has \"(\", \"<\", \">\" or '\"' unpaired inside quotes or a comment"},
        {"ann@example.org (a < b), bob@example.org",
         "\"ann@example.org (a < b)\" has \"(\", \"<\", \">\" or '\"' unpaired inside quotes or a comment"},
        {"Ann <ann@example.org (a > b)>",
         "\"Ann <ann@example.org (a > b)\" has \"(\", \"<\", \">\" or '\"' unpaired inside quotes or a comment"},
        {"Ann \"x@y\" <ann@example.org>",
         "\"Ann \"x@y\" <\" has \"<\", \">\" or \"@\" in a quoted word that does not begin its display name"},
        {"Ann \"<b>\" <ann@example.org>",
         "\"Ann \"<b>\" <\" has \"<\", \">\" or \"@\" in a quoted word that does not begin its display name"},
        {"(c) \"x@y\" <ann@example.org>",
         "\"(c) \"x@y\" <\" has \"<\", \">\" or \"@\" in a quoted word that does not begin its display name"},
        {"\"a:b\": ann@example.org;", "\"\"a:b\":\" has \":\" inside quotes in its group name"},
        {"a=?b@example.org, c?=d@example.org", "\"a=?b\" has \"=?\" without \"?=\" after it"},
        {"Ann =?utf-8?Q?x <ann@example.org>", "\"Ann =?utf-8?Q?x\" has \"=?\" without \"?=\" after it"},
        // sizes
        {std::string(65, 'l') + "@example.org",
         "\"" + std::string(64, 'l') + "\u2026 (13 more bytes)\" has a local part over 64 bytes (65)"},
        {"a@" + std::string(64, 'd') + ".org",
         "\"a@" + std::string(62, 'd') + "\u2026 (6 more bytes)\" has a domain label over 63 bytes (64)"},
        {"a@" + std::string(256, 'd'),
         "\"a@" + std::string(62, 'd') + "\u2026 (194 more bytes)\" has a domain over 255 bytes (256)"},
        {std::string(59, 'l') + "@" + longLabels + "org",
         "\"" + std::string(59, 'l') + "@dddd\u2026 (191 more bytes)\" is an address over 254 bytes (255)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list);
        // No callback is passed, as only the reason is under test. The limit of 1000 is above the
        // mailbox count of every row, so no refusal here comes from it.
        const AddressListCheck check = checkAddressList(row.list, 1000);
        EXPECT_EQ(check.refusal, row.refusal);
        EXPECT_FALSE(check.accepted());
    }
}

// The members of a group count singly, and the limit is the highest number still accepted: 1201
// members pass at 1201 and are refused at 1200. Counting goes on past the limit, so even at a
// limit of 1 the refusal names all 1201.
TEST(AddressList, CountsGroupMembersAgainstTheLimit) {
    std::string list = "Team: ";
    // Adds m0 to m1200, each followed by a comma, which leaves an empty element before the ";"; it
    // must not raise the count to 1202.
    for (int i = 0; i < 1201; ++i) list += "m" + std::to_string(i) + "@example.org, ";
    list += ";";
    struct Row {
        std::size_t limit;
        std::string refusal;
    };
    const Row rows[] = {{1201, ""}, {1200, "more than 1200 recipients (1201)"}, {1, "more than 1 recipients (1201)"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        const AddressListCheck check = checkAddressList(list, row.limit);
        // Expected for the refused rows too, so a check that stopped counting at its limit would
        // fail here.
        EXPECT_EQ(check.mailboxes, 1201u);
        EXPECT_EQ(check.refusal, row.refusal);
    }
}

// Ten megabytes in one address, in a comment, or in nesting: refused without recursion.
TEST(AddressList, HugeInputIsRefusedInOnePass) {
    // This is 10485760, the length that the first two refusals below spell out, so those texts
    // change with it.
    const std::size_t size = 10 * 1024 * 1024;
    struct Row {
        std::string list;
        // Only the end is compared, since a refusal can begin with a quoted part of the list.
        std::string ending;  // of the refusal
    };
    // Most of each list is one character repeated, or a run of "(" closed by an equal run of ")".
    // A scan that called itself for each "(" would need some ten million frames and overflow the
    // stack. In the fourth row the "(" before the runs and the ")" after them pair up around the
    // nested ones, so the depth comes back to 0. All the lists exist at once and take about 70 MB.
    const Row rows[] = {
        {std::string(size, 'a') + "@example.org", "has a local part over 64 bytes (10485760)"},
        {"a@" + std::string(size, 'd'), "has a domain over 255 bytes (10485760)"},
        {std::string(size, '('), "misses a closing parenthesis"},
        {"a@b.c (" + std::string(size, '(') + std::string(size, ')') + ")", ""},
        {std::string(size, ','), "the list names no mailbox"},
        {"\"" + std::string(size, 'q'), "misses its closing quote"},
    };
    for (const Row& row : rows) {
        // The ending names the row, because printing a list of ten megabytes at a failure would
        // drown the message.
        SCOPED_TRACE(row.ending);
        EXPECT_TRUE(checkAddressList(row.list, 1000).refusal.ends_with(row.ending));
    }
}

}  // namespace
}  // namespace halvik::server
