// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The host's side of the plug-in boundary: an HtmlPage behind the plain C operations plug-ins call.
#pragma once

#include "halvik/scanner/link_scanner_plugin.h"
#include "host/html_page.h"

namespace halvik::scanner {

// The operations of this host, for every page; they never throw into a plug-in.
[[nodiscard]] const HalvikHostOperations& hostOperations();

// `page` as a plug-in sees it, its parse reporting the tags named in `handledTags` (every tag
// when there are none); valid while `page` lives.
[[nodiscard]] HalvikHostPage hostPageOf(const HtmlPage& page, HalvikTagNames handledTags = {});

}  // namespace halvik::scanner
