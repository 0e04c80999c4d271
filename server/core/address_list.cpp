// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "core/address_list.h"

#include "base/ascii.h"
#include "base/utf8_sequence.h"
#include "core/log_text.h"

#include <algorithm>
#include <string>

namespace halvik::server {
namespace {

constexpr std::size_t localPartLimit = 64, domainLimit = 255, labelLimit = 63, addressLimit = 254;
constexpr std::size_t shownTextLimit = 64;  // bytes of the text at fault a refusal shows
constexpr int endOfText = -1;

constexpr bool isAtextSymbol(int c) {
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}
// ASCII atext, or the first byte of a UTF-8 sequence (RFC 6532).
constexpr bool beginsAtomText(int c) { return ascii::isLetterOrDigit(c) || c >= 0x80 || (c > ' ' && isAtextSymbol(c)); }
constexpr bool isBlank(int c) { return c == ' ' || c == '\t'; }

// Whether a run of atoms and dots is a dot-atom: no dot at either end or beside another.
bool isDotAtom(std::string_view run) {
    return !run.empty() && run.front() != '.' && run.back() != '.' && run.find("..") == std::string_view::npos;
}

std::size_t longestLabel(std::string_view domain) {
    std::size_t longest = 0;
    for (std::size_t start = 0; start <= domain.size();) {
        const std::size_t dot = std::min(domain.find('.', start), domain.size());
        longest = std::max(longest, dot - start);
        start = dot + 1;
    }
    return longest;
}

std::string over(const char* what, std::size_t limit, std::size_t size) {
    return std::string(what) + " over " + std::to_string(limit) + " bytes (" + std::to_string(size) + ")";
}

// The "<", ">" and "@" and ":" a quoted string holds, which mislead the mail builder in some places.
struct QuotedWord {
    bool anglesOrAt = false;
    bool colon = false;
};

// One pass over the text. Each reader starts at the current position and leaves it after what
// it read; on a refusal it returns false with the refusal set.
class Parser {
public:
    Parser(std::string_view text, std::size_t limit, const MailboxVisitor& visitor)
        : text_(text), limit_(limit), visitor_(visitor) {}

    AddressListCheck run() {
        if (!readList()) return {mailboxes_, refusal_};
        if (mailboxes_ == 0)
            return {0, text_.find_first_not_of(" \t") == std::string_view::npos ? "the list is empty"
                                                                                : "the list names no mailbox"};
        if (mailboxes_ > limit_)
            return {mailboxes_,
                    "more than " + std::to_string(limit_) + " recipients (" + std::to_string(mailboxes_) + ")"};
        return {mailboxes_, {}};
    }

private:
    bool readList() {
        for (;;) {
            skipBlanks();
            pieceStart_ = pos_;
            bool comment = false;
            if (!skipBlanksAndComments(false, &comment)) return false;
            if (comment && (atEnd() || peek() == ',')) return refuse("is an empty list element holding a comment");
            if (!atEnd() && peek() != ',' && (!readAddress(false, comment) || !skipBlanksAndComments(false)))
                return false;
            if (atEnd()) return true;
            if (peek() != ',') return refuseUnexpected();
            ++pos_;
        }
    }

    // A mailbox or, outside groups, a group.
    bool readAddress(bool inGroup, bool afterComment) {
        const std::size_t runStart = pos_;
        if (peek() == '<') return readAngleAddress();
        // The mail builder reads a quoted first word as such only when nothing comes before it.
        bool firstWord = !afterComment;
        bool quotedAnglesOrAtAfterFirst = false, quotedColon = false;
        for (;;) {
            const int c = peek();
            if (c == '"') {
                QuotedWord word;
                if (!readQuotedString(word)) return false;
                if (peek() == '@') return refuse("has a quoted local part, which is not supported", true);
                quotedAnglesOrAtAfterFirst |= word.anglesOrAt && !firstWord;
                quotedColon |= word.colon;
            } else if (beginsAtomText(c) || c == '.') {
                const bool beginsAddress = pos_ == runStart;
                if (!readRun()) return false;
                if (peek() == '@') {
                    if (!beginsAddress)
                        return refuse("has a display name without \"<\" and \">\" around its address", true);
                    // The mail builder loses the first character after such a comment.
                    if (afterComment) return refuse("has a comment before an address without \"<\" and \">\"", true);
                    return readAddrSpec(runStart);
                }
                if (beginsAddress && c == '.') {  // a display name begins with a word
                    pos_ = runStart;
                    return refuseUnexpected();
                }
            } else if (c == '<') {
                if (quotedAnglesOrAtAfterFirst)
                    return refuse("has \"<\", \">\" or \"@\" in a quoted word that does not begin its display name",
                                  true);
                return readAngleAddress();
            } else if (c == ':') {
                if (inGroup) return refuse("has a group inside a group", true);
                if (quotedColon) return refuse("has \":\" inside quotes in its group name", true);
                return readGroup();
            } else if (c == '@') {
                return refuse(pos_ == runStart ? "has no local part" : "has a space or comment beside \"@\"", true);
            } else if (c == endOfText || c == ',' || c == ';' || c == '>') {
                return refuse("has no \"@\"");
            } else {
                return refuseUnexpected();
            }
            firstWord = false;
            if (!skipBlanksAndComments(false)) return false;
        }
    }

    // "<" addr-spec ">", with blanks and comments around the address.
    bool readAngleAddress() {
        ++pos_;
        if (!skipBlanksAndComments(true)) return false;
        const std::size_t localStart = pos_;
        if (peek() == '"') {
            QuotedWord word;
            if (!readQuotedString(word)) return false;
            return peek() == '@' ? refuse("has a quoted local part, which is not supported", true) : refuseUnexpected();
        }
        if (!readRun()) return false;
        if (peek() != '@') {
            if (pos_ == localStart)
                return peek() == '>' ? refuse("has no address inside \"<\" and \">\"", true) : refuseUnexpected();
            const std::size_t runEnd = pos_;
            if (!skipBlanksAndComments(true)) return false;
            if (peek() == '@') return refuse("has a space or comment beside \"@\"", true);
            pos_ = runEnd;
            return refuse("has no \"@\"");
        }
        if (!readAddrSpec(localStart) || !skipBlanksAndComments(true)) return false;
        if (peek() == '>') {
            ++pos_;
            return true;
        }
        return atEnd() || peek() == ',' ? refuse("misses \">\"") : refuseUnexpected();
    }

    // local-part "@" domain, the position at the "@" after the local part.
    bool readAddrSpec(std::size_t localStart) {
        const std::string_view local = text_.substr(localStart, pos_ - localStart);
        if (local.empty()) return refuse("has no local part", true);
        if (!isDotAtom(local)) return refuse("has a dot out of place in its local part", true);
        if (local.starts_with("=?")) return refuse("has a local part beginning \"=?\" like an encoded word", true);
        // The message builder would write such a local part as an encoded word, which is no
        // address; a domain in UTF-8 it writes in its ASCII form.
        if (std::any_of(local.begin(), local.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return refuse("has a local part that is not ASCII, which mail cannot be sent to from here", true);
        ++pos_;
        const int c = peek();
        if (isBlank(c) || c == '(') return refuse("has a space or comment beside \"@\"", true);
        if (c == '[') return refuse("has a domain literal, which is not supported", true);
        const std::size_t domainStart = pos_;
        if (!readRun()) return false;
        const std::string_view domain = text_.substr(domainStart, pos_ - domainStart);
        if (domain.empty())
            return c == endOfText || c == ',' || c == '>' || c == ';' ? refuse("has no domain") : refuseUnexpected();
        if (!isDotAtom(domain)) return refuse("has an empty domain label");
        if (peek() == '@') return refuseUnexpected();
        const std::string_view address = text_.substr(localStart, pos_ - localStart);
        if (local.size() > localPartLimit) return refuse("has a " + over("local part", localPartLimit, local.size()));
        if (domain.size() > domainLimit) return refuse("has a " + over("domain", domainLimit, domain.size()));
        if (const std::size_t label = longestLabel(domain); label > labelLimit)
            return refuse("has a " + over("domain label", labelLimit, label));
        if (address.size() > addressLimit) return refuse("is " + over("an address", addressLimit, address.size()));
        ++mailboxes_;
        if (visitor_) visitor_(address);
        return true;
    }

    // display-name ":" [mailbox *("," mailbox)] ";", the position at the ":".
    bool readGroup() {
        const std::size_t groupStart = pieceStart_;
        ++pos_;
        for (;;) {
            skipBlanks();
            pieceStart_ = pos_;
            bool comment = false;
            if (!skipBlanksAndComments(false, &comment)) return false;
            const bool elementEnds = atEnd() || peek() == ',' || peek() == ';';
            if (comment && elementEnds) return refuse("is an empty list element holding a comment");
            if (!elementEnds && (!readAddress(true, comment) || !skipBlanksAndComments(false))) return false;
            pieceStart_ = groupStart;
            if (atEnd()) return refuse("misses the \";\" that closes its group");
            if (peek() != ',' && peek() != ';') return refuseUnexpected();
            if (text_[pos_++] == ';') return true;
        }
    }

    void skipBlanks() {
        while (isBlank(peek())) ++pos_;
    }

    // Atoms and dots without blanks between them: a dot-atom, or words of a display name.
    bool readRun() {
        for (;;) {
            const int c = peek();
            if (c == '.') ++pos_;
            else if (!beginsAtomText(c)) return true;
            else if (!readAtom()) return false;
        }
    }

    // 1*atext, the position at its first byte. The mail builder reads "=?" as the start of an
    // encoded word that runs to "?=", and would not see the end of the address before that.
    bool readAtom() {
        bool encodedWord = false;
        while (beginsAtomText(peek())) {
            const std::string_view rest = text_.substr(pos_);
            if (!encodedWord && rest.starts_with("=?")) {
                encodedWord = true;
                pos_ += 2;
            } else if (encodedWord && rest.starts_with("?=")) {
                encodedWord = false;
                pos_ += 2;
            } else if (!takeCharacter()) {
                return false;
            }
        }
        return !encodedWord || refuse("has \"=?\" without \"?=\" after it");
    }

    // A quoted string, the position at its opening quote. Besides its own syntax, the mail
    // builder needs the parentheses and angle brackets inside to be paired as they would be outside.
    bool readQuotedString(QuotedWord& word) {
        ++pos_;
        int parentheses = 0;
        bool angleOpen = false;
        for (;;) {
            const int c = peek();
            if (c == '"') break;
            if (c == endOfText) return refuse("misses its closing quote");
            if (!takeContent()) return false;
            if (c == '(') ++parentheses;
            if (c == ')' && parentheses > 0) --parentheses;
            if (c == '<' || c == '>') angleOpen = c == '<';
            word.anglesOrAt |= c == '<' || c == '>' || c == '@';
            word.colon |= c == ':';
        }
        ++pos_;
        return (parentheses == 0 && !angleOpen) || refuseUnpaired();
    }

    // Blanks and comments (nested comments counted, not recursed into). Inside "<" and ">",
    // a comment must leave the mail builder's reading of angle brackets as it found it.
    bool skipBlanksAndComments(bool insideAngles, bool* sawComment = nullptr) {
        for (;;) {
            const int c = peek();
            if (isBlank(c)) {
                ++pos_;
                continue;
            }
            if (c != '(') return true;
            if (sawComment) *sawComment = true;
            std::size_t depth = 0;
            bool quoteOpen = false, angleOpen = insideAngles;
            do {
                const int inside = peek();
                if (inside == endOfText) return refuse("misses a closing parenthesis");
                if (inside == '(' || inside == ')') {
                    depth = inside == '(' ? depth + 1 : depth - 1;
                    ++pos_;
                    continue;
                }
                if (!takeContent()) return false;
                if (inside == '"') quoteOpen = !quoteOpen;
                if (inside == '<' || inside == '>') angleOpen = inside == '<';
            } while (depth > 0);
            if (quoteOpen || angleOpen != insideAngles) return refuseUnpaired();
        }
    }

    // One character of a quoted string or comment: text, a blank or a quoted pair.
    bool takeContent() {
        if (peek() == '\\') {
            ++pos_;
            if (atEnd()) return refuse("ends in \"\\\"");
        }
        if (isBlank(peek())) {
            ++pos_;
            return true;
        }
        return takeCharacter();
    }

    // A printable ASCII character or a UTF-8 sequence.
    bool takeCharacter() {
        const int c = peek();
        if (c > ' ' && c < 0x7F) {
            ++pos_;
            return true;
        }
        if (c >= 0x80) {
            const utf8::Sequence sequence = utf8::readSequence(text_, pos_);
            if (!sequence.wellFormed) return refuse("has a byte that is not UTF-8", true);
            pos_ += sequence.length;
            return true;
        }
        return refuseUnexpected();
    }

    bool refuseUnexpected() {
        if (atEnd()) return refuse("ends too early");
        const utf8::Sequence sequence = utf8::readSequence(text_, pos_);
        if (!sequence.wellFormed) return refuse("has a byte that is not UTF-8", true);
        return refuse("has an unexpected \"" + logText(text_.substr(pos_, sequence.length)) + "\"", true);
    }

    bool refuseUnpaired() { return refuse("has \"(\", \"<\", \">\" or '\"' unpaired inside quotes or a comment"); }

    // Sets the refusal: the text from the start of the address being read to the position
    // (with the character there, when `withCurrent`) and the problem. CR, LF and NUL are never
    // expected, so a refusal that stops at one names it instead.
    bool refuse(const std::string& problem, bool withCurrent = false) {
        static constexpr std::pair<char, const char*> breaking[] = {
            {'\r', "holds a carriage return"}, {'\n', "holds a line feed"}, {'\0', "holds a NUL character"}};
        std::string_view said = problem;
        for (const auto& [c, name] : breaking)
            if (!atEnd() && text_[pos_] == c) {
                said = name;
                withCurrent = true;
            }
        std::size_t end = pos_;
        if (withCurrent && !atEnd()) {
            const utf8::Sequence current = utf8::readSequence(text_, pos_);
            end += current.wellFormed ? current.length : 1;  // a stray byte alone
        }
        refusal_ =
            "\"" + logText(text_.substr(pieceStart_, end - pieceStart_), shownTextLimit) + "\" " + std::string(said);
        return false;
    }

    [[nodiscard]] bool atEnd() const { return pos_ >= text_.size(); }
    [[nodiscard]] int peek() const { return atEnd() ? endOfText : static_cast<unsigned char>(text_[pos_]); }

    std::string_view text_;
    std::size_t limit_;
    const MailboxVisitor& visitor_;
    std::size_t pos_ = 0;
    std::size_t pieceStart_ = 0;  // where the address being read begins
    std::size_t mailboxes_ = 0;
    std::string refusal_;
};

}  // namespace

AddressListCheck checkAddressList(std::string_view to, std::size_t mailboxLimit, const MailboxVisitor& eachMailbox) {
    return Parser(to, mailboxLimit, eachMailbox).run();
}

}  // namespace halvik::server
