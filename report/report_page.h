// SPDX-License-Identifier: GPL-2.0-or-later
// The report as one self-contained web page: inline CSS and SVG, nothing fetched from
// elsewhere (a line PC is often offline), readable on a 1280x800 screen and on paper.
// The served page adds a small inline script that fetches the page again from where it
// came and replaces the report's part of it when its figures changed: no reload, no
// flicker.
#pragma once

#include <string>

#include "logs/line_tally.h"
#include "report/log_set.h"

enum class PageKind { file, served };

std::string reportPage(const LogSet& set, const LineFigures& figures, PageKind kind);

// The Content-Security-Policy of the page: nothing from elsewhere; the served page's
// script may only fetch from its own origin.
const char* pagePolicy(PageKind kind);
