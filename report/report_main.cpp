// SPDX-License-Identifier: GPL-2.0-or-later
// prog9346-report: the run logs of a production line summed up for its supervisor, as
// text, as JSON, as one web page, or served live.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "base/exit_status.h"
#include "base/system_io.h"
#include "base/version.h"
#include "report/figures_json.h"
#include "report/figures_text.h"
#include "report/log_set.h"
#include "report/report_options.h"
#include "report/report_page.h"
#include "report/report_server.h"

namespace {

constexpr int exitDuplicate = 1;   // an address given to two cards
constexpr int exitUnreadable = 2;  // a log could not be read
constexpr unsigned readThreadsMost = 16;

const char programName[] = "prog9346-report";

void say(const std::string& reason) { std::fprintf(stderr, "%s: %s\n", programName, reason.c_str()); }

bool writeOut(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// True when the page would be written over one of the logs it sums up (the same file
// under any name): the line's record is never replaced by a report of it.
bool pageIsALog(const ReportRequest& request) {
  struct stat page {};
  if (stat(request.htmlPath.c_str(), &page) != 0) return false;
  for (const std::string& log : request.logs) {
    struct stat status {};
    if (stat(log.c_str(), &status) == 0 && status.st_dev == page.st_dev && status.st_ino == page.st_ino) {
      return true;
    }
  }
  return false;
}

// The page is saved whole or not at all, and only over a regular file.
bool savePage(const std::string& path, const std::string& page) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    say("--html " + path + ": not a regular file; the page is written only as a file of its own");
    return false;
  }
  if (systemSaveFile(path.c_str(), page.data(), page.size()) != OutputResult::done) {
    say("--html " + path + ": " + systemErrorText());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ReportRequest request;
  std::string error;
  if (!parseReportArguments(argc, argv, request, error)) {
    say(error);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
    return exitUsage;
  }
  if (request.help) return writeOut(reportUsage) ? 0 : exitIoError;
  if (request.version) return writeOut(std::string(programName) + " " + PROG9346_VERSION "\n") ? 0 : exitIoError;

  if (!request.htmlPath.empty() && pageIsALog(request)) {
    say("--html " + request.htmlPath + ": is one of the logs; the page needs a file of its own");
    return exitUsage;
  }
  // The page's name is taken as it is now, before the logs are read: a link put in its
  // place meanwhile is not written through.
  if (!request.htmlPath.empty() && !systemHoldOutput(request.htmlPath.c_str())) {
    say("--html " + request.htmlPath + ": " + systemErrorText());
    return exitIoError;
  }
  LogSet set = logSetOf(request.logs, request.filter);
  set.threads = std::max(1u, std::min(std::thread::hardware_concurrency(), readThreadsMost));
  if (request.serve) return serveReport(set, request.serveAddress, request.servePort, request.hosts);

  bool allRead = readLogSet(set);
  for (std::size_t i = 0; i < set.cursors.size(); ++i) {
    if (!set.problems[i].empty()) say(set.cursors[i].path + ": " + set.problems[i]);
  }
  LineFigures figures = lineFigures(set.tally, reportNowMs(request.filter));
  std::string out = request.json ? figuresJson(set, figures).dump(2, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace) + "\n"
                                 : figuresText(set, figures);
  if (!writeOut(out)) {
    say("standard output: cannot be written");
    return exitIoError;
  }
  if (!request.htmlPath.empty() && !savePage(request.htmlPath, reportPage(set, figures, PageKind::file))) {
    return exitIoError;
  }
  if (!allRead) return exitUnreadable;
  return figures.duplicates.empty() ? 0 : exitDuplicate;
}
