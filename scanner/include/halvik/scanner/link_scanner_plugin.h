// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

/* The boundary between a link-scanner plug-in and the host that loads it with dlopen: plain C
 * structs and functions only, versioned by HALVIK_LINK_SCANNER_INTERFACE_VERSION. No exception
 * crosses it: the host's operations catch their own and answer false (a parse just stops), and a
 * link the host cannot keep is dropped. */
#ifndef HALVIK_SCANNER_LINK_SCANNER_PLUGIN_H
#define HALVIK_SCANNER_LINK_SCANNER_PLUGIN_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a struct below changes shape or meaning; host and plug-in must agree exactly. */
#define HALVIK_LINK_SCANNER_INTERFACE_VERSION 2u

/* The symbol every plug-in exports; see HalvikLinkScannerEntry. */
#define HALVIK_LINK_SCANNER_ENTRY_SYMBOL "halvikLinkScannerPlugin"

/* One UTF-16 code unit (char16_t on both sides; C's char16_t is uint_least16_t). */
#ifdef __cplusplus
typedef char16_t HalvikUnichar;
#else
typedef uint_least16_t HalvikUnichar;
#endif

/* A run of code units: `location` is the index of the first, `length` how many. */
typedef struct HalvikRange {
    uint32_t location;
    uint32_t length;
} HalvikRange;

/* Borrowed UTF-16 text; `characters` may be null when `length` is 0. */
typedef struct HalvikText {
    const HalvikUnichar* characters;
    uint32_t length;
} HalvikText;

/* Tag names, ASCII case ignored; `count` 0 (with `names` null) stands for every tag. */
typedef struct HalvikTagNames {
    const HalvikText* names;
    uint32_t count;
} HalvikTagNames;

/* Values of the first of the three callback words the handler may ignore. */
#define HALVIK_TAG_START 1u
#define HALVIK_TAG_END 2u
/* Bit of the second word: the tag ends with "/>". */
#define HALVIK_TAG_SELF_CLOSING 1u

struct HalvikHostPage;

/* Called by the host's parser for every start and end tag of the page that the page's
 * `handledTags` admit (see HalvikHostPage), in document order.
 * `characters` is the page's text, `tagName` the tag's name as written (a view into
 * `characters`), `nameRange` its place, `tagRange` the whole tag from '<' through '>'.
 * `tagKind` is HALVIK_TAG_START or HALVIK_TAG_END, `tagFlags` holds HALVIK_TAG_SELF_CLOSING,
 * `reserved` is 0. `context` is what the caller of parseXmlWithHandler passed.
 * Returning true stops the parse. */
typedef bool (*HalvikTagHandler)(const struct HalvikHostPage* source, const HalvikUnichar* characters,
                                 HalvikText tagName, HalvikRange nameRange, HalvikRange tagRange, uint32_t tagKind,
                                 uint32_t tagFlags, uint32_t reserved, void* context);

/* What the host answers for a page. */
typedef struct HalvikHostOperations {
    uint32_t interfaceVersion; /* HALVIK_LINK_SCANNER_INTERFACE_VERSION */
    /* Tokenizes the page and calls `handler` for its tags until it returns true. Pages are never
     * changed by a parse; `isMutable` is accepted for the host protocol and has no effect. */
    void (*parseXmlWithHandler)(const struct HalvikHostPage* html, HalvikTagHandler handler, void* context,
                                bool isMutable);
    /* The value of the attribute named `uppercaseName` (matched ignoring ASCII case) of the tag at
     * `tagRange`, character references decoded. False, with `value` untouched, when the tag has no
     * such attribute or `tagRange` is not a tag of the page. The value is lent: it stays valid
     * while the page lives and until this thread's next call of attributeOfTagInRange (a value
     * written without references is a view into the page, a decoded one is held by the host). */
    bool (*attributeOfTagInRange)(const struct HalvikHostPage* source, HalvikRange tagRange, HalvikText uppercaseName,
                                  HalvikText* value);
    /* The normalized form of the URL reference `url`; false when it is not a URL reference. The
     * result is lent: it stays valid while `url` does and until this thread's next call of
     * normalizedStringURL (a `url` already in normal form may come back as itself). */
    bool (*normalizedStringURL)(HalvikText url, HalvikText* normalized);
} HalvikHostOperations;

/* A page as the plug-in sees it: the host's operations, the host's own page object, and the tags
 * the host's parse reports to a handler for it: the host fills `handledTags` from the table of the
 * plug-in it asks about the page, so that no call is made for a tag the handler would ignore. */
typedef struct HalvikHostPage {
    const HalvikHostOperations* operations;
    const void* page;
    HalvikTagNames handledTags;
} HalvikHostPage;

/* Receives the objects of objectsOfHTML one at a time; `object` is valid only during the call. */
typedef void (*HalvikObjectReceiver)(void* receiver, HalvikText object);

/* What a plug-in offers. Texts are UTF-8, live as long as the plug-in stays loaded. */
typedef struct HalvikLinkScannerPlugin {
    uint32_t interfaceVersion; /* HALVIK_LINK_SCANNER_INTERFACE_VERSION */
    const char* className;
    /* The names of the tags (start and end tags alike) the plug-in's tag handler acts on; the host
     * reports no other tag to it. Lives as long as the plug-in stays loaded. */
    HalvikTagNames handledTags;
    const char* (*nameOfScanner)(void);
    /* Localized with gettext in the plug-in's own text domain; the untranslated key otherwise. */
    const char* (*descriptionOfScanner)(void);
    /* True when the page links to at least one file of the plug-in's kind; only `html` is read. */
    bool (*acceptHTML)(const HalvikHostPage* html, HalvikText text, HalvikText title, HalvikText url);
    /* Hands each distinct normalized link of the plug-in's kind to `receive`, in no defined order;
     * only `html` is read. */
    void (*objectsOfHTML)(const HalvikHostPage* html, HalvikText url, HalvikObjectReceiver receive, void* receiver);
    bool (*acceptTitle)(void);
    bool (*acceptDescription)(void);
    bool (*acceptKeywords)(void);
    bool (*filterIdenticalPages)(void);
    bool (*useObjectExtensionsAsFileType)(void);
} HalvikLinkScannerPlugin;

/* The type of the entry symbol: returns the plug-in's table, never null. */
typedef const HalvikLinkScannerPlugin* (*HalvikLinkScannerEntry)(void);

/* Every plug-in also exports its tag handler and link test under these names. */
bool ScannerHandler(const HalvikHostPage* source, const HalvikUnichar* characters, HalvikText tagName,
                    HalvikRange nameRange, HalvikRange tagRange, uint32_t tagKind, uint32_t tagFlags, uint32_t reserved,
                    void* context);
bool CheckLink(const HalvikHostPage* source, HalvikRange tagRange, void* context, bool audioGroup, bool videoGroup,
               bool thirdGroup);

#ifdef __cplusplus
}
#endif

#endif
