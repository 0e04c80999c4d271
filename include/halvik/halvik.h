// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Everything of libhalvik in one include: every public header of the library. Failures: nothing
// throws for ordinary input; an operation that cannot answer returns the "cannot" value its
// header names (NotFound, an empty view, false or std::nullopt), and running out of memory
// (std::bad_alloc) is left to the caller. Where to find an operation, by concern (the folders are
// the layers, lowest first):
//
//   chars/    case_tables         case, umlaut and ASCII tables of single code units
//             character_classes   the character classes (spaces, feeds, letters, ...) as bitmaps
//             character_bitmap    the bitmap type; unicode_set_bitmap: bitmaps from Unicode sets
//             converters          UTF-8, UTF-16 and encodings into and out of caller buffers
//             encodings           the encoding numbers and their table
//             utf16               surrogates and code points
//             utf8                UTF-8 forms of code points, UTF-8 length of a text
//   unicode/  case_mapping        lower, upper and title case of whole texts
//             comparison          case-insensitive and ordered comparison
//             encodings           texts decoded from and encoded into bytes
//             normalization       the four normalization forms
//             substring_matching  the matching engine of substring search: finding and
//                                 replacing under search options (case, canonical equivalence)
//   text/     base64              Base64 of a text's bytes
//             blanks              removing and collapsing spaces and feeds
//             character_search    counting and finding one code unit or one of a set (for a
//                                 text within a text: substring_search)
//             editing             small in-place edits, tab expansion and compression
//             folding             accent and case folding through the tables
//             hex_dump            a text's code units as hexadecimal numbers
//             lines               splitting into lines, the first line, trailing feeds
//             mail_reflow         reflowing mail text
//             phonemes            a phonetic rewrite of German text for an English voice
//             predicates          whole-text yes/no questions, equality in three strengths
//             replacing           removing and replacing code units and texts
//             rotation            ROT13 and its kin
//             string_creation     texts from files, code units and bytes; bytes from texts
//             string_lists        finding a text in a list of texts
//             substring_search    substring search: a text within a text, around a selection
//                                 (with wrap-around) or yes/no; includes the matching engine
//             trimming            cutting blanks, feeds, digits or a code unit off the ends
//             unicode_forms       normalization and case mapping in place
//             words               the word, link or token under an index
//   path/     components, extensions, file_names, file_type (type codes of files), hfs_paths,
//             natural_order, relative_path, standardize, tilde
//   system/   bundle (the program's identifier), folders (standard folders), log
#pragma once

#include "halvik/types.h"

#include "halvik/chars/case_tables.h"
#include "halvik/chars/character_bitmap.h"
#include "halvik/chars/character_classes.h"
#include "halvik/chars/converters.h"
#include "halvik/chars/encodings.h"
#include "halvik/chars/unicode_set_bitmap.h"
#include "halvik/chars/utf16.h"
#include "halvik/chars/utf8.h"

#include "halvik/unicode/case_mapping.h"
#include "halvik/unicode/comparison.h"
#include "halvik/unicode/encodings.h"
#include "halvik/unicode/normalization.h"
#include "halvik/unicode/substring_matching.h"

#include "halvik/text/base64.h"
#include "halvik/text/blanks.h"
#include "halvik/text/character_search.h"
#include "halvik/text/editing.h"
#include "halvik/text/folding.h"
#include "halvik/text/hex_dump.h"
#include "halvik/text/lines.h"
#include "halvik/text/mail_reflow.h"
#include "halvik/text/phonemes.h"
#include "halvik/text/predicates.h"
#include "halvik/text/replacing.h"
#include "halvik/text/rotation.h"
#include "halvik/text/string_creation.h"
#include "halvik/text/string_lists.h"
#include "halvik/text/substring_search.h"
#include "halvik/text/trimming.h"
#include "halvik/text/unicode_forms.h"
#include "halvik/text/words.h"

#include "halvik/path/components.h"
#include "halvik/path/extensions.h"
#include "halvik/path/file_names.h"
#include "halvik/path/file_type.h"
#include "halvik/path/hfs_paths.h"
#include "halvik/path/natural_order.h"
#include "halvik/path/relative_path.h"
#include "halvik/path/standardize.h"
#include "halvik/path/tilde.h"

#include "halvik/system/bundle.h"
#include "halvik/system/folders.h"
#include "halvik/system/log.h"
