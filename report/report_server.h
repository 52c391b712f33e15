// SPDX-License-Identifier: GPL-2.0-or-later
// --serve: the page and its figures over HTTP, kept up to date from the logs. It answers
// GET / (the page) and GET /figures.json (the figures of --json) and nothing else: no
// file is served, no part of a request reaches the file system.
#pragma once

#include <string>
#include <vector>

#include "report/log_set.h"

// Reads the logs again every few seconds and serves the latest figures until SIGINT or
// SIGTERM. A request is answered only when its Host names the address served (any
// address literal when that is every address of the machine), "localhost" on a loopback
// or every address, or one of `hosts`; 421 otherwise. Returns the exit status: 0 after a
// signal, 69 when the address cannot be served (the reason on standard error).
int serveReport(LogSet& set, const std::string& address, int port, const std::vector<std::string>& hosts);
