// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The HTML alternative of an attributed mail body, made from its formatting runs.
#pragma once

#include "halvik/script/value.h"

#include <string>

namespace halvik::server {

// A complete UTF-8 HTML document. Each run becomes nested elements: <a href> for a link, a
// <span style> for font, size and colours, then <b>, <i>, <u>, <s>; text outside runs is plain.
// Text is escaped; each line break (LF, CR LF or a lone CR) becomes <br>, and a space in a link.
// Runs reaching past the text are cut at its end; a run that starts before the previous one ended
// is ignored.
[[nodiscard]] std::string htmlOf(const script::AttributedText& text);

}  // namespace halvik::server
