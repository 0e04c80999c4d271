// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/file_names.h"

#include "halvik/text/replacing.h"
#include "halvik/text/trimming.h"
#include "halvik/text/unicode_forms.h"

namespace halvik {

namespace {
// Turns any text into one file name of at most 255 UTF-16 code units.
constexpr std::size_t longestFilename = 255;
}

std::u16string stringByCreatingFilename(std::u16string_view text) {
    std::u16string name = normalizedString(text);
    // Outer slashes go before the inner ones are replaced, so "/a/b/" becomes "a:b" and not
    // ":a:b:".
    trimCharacter(name, u'/');
    replaceCharacter(name, u'/', u':');
    replaceCharacter(name, u'~', u'-');
    trimCharacter(name, u'.');
    if (name.size() > longestFilename) name.resize(longestFilename);
    return name;
}

}  // namespace halvik
