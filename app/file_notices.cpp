// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/file_notices.h"

#include "base/console.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "config/eeprom_fields.h"

namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

void noteRejectedLine(int64_t lineNumber, void* context) {
  RunState& state = *static_cast<RunState*>(context);
  printRejectedLine(lineNumber, nullptr);
  ++state.ignoredLineCount;
  if (state.strict) {
    programDiagnostic("line %lld is ignored: its command format is not recognized\n",
                     static_cast<long long>(lineNumber));
  } else if (state.observer != nullptr) {
    state.observer->lineIgnored(lineNumber);
  }
}

// A LastNodeID in a section is never read: the block it should end has no end.
void noteSectionLine(int64_t sectionLine, int64_t lineNumber, const char* text, void* context) {
  RunState& state = *static_cast<RunState*>(context);
  char keyword[tokenBufferSize];
  if (!readsAsCommand(text, keyword, sizeof keyword)) return;
  if (lookUpKeyword(keyword) != fieldLastNodeID) return;
  if (state.lastNodeIdInSectionLine == 0) state.lastNodeIdInSectionLine = lineNumber;
  programDiagnostic("warning: line %lld: LastNodeID stands after the '[' of line %lld "
                   "and is never read: the address block has no end\n",
                   static_cast<long long>(lineNumber), static_cast<long long>(sectionLine));
}

}  // namespace

void setFileNotices(RunState& state) {
  state.reader.lineRejected = noteRejectedLine;
  state.reader.sectionLineSkipped = noteSectionLine;
  // The hooks cast this pointer back to RunState, so `state` must stay at the same address for as
  // long as the reader may call them.
  state.reader.hookContext = &state;
}

bool readsAsCommand(const char* text, char* keyword, int size) {
  while (isBlankChar(*text)) ++text;
  int length = 0;
  while (isLetterOrDigit(*text) || *text == '_') {
    // An overlong word is cut to size - 1 characters, but `text` still moves past all of it, so
    // the "=" test below looks after the whole word. `size` must be at least 1 to leave room for
    // the terminator.
    if (length < size - 1) keyword[length++] = *text;
    ++text;
  }
  keyword[length] = '\0';
  while (isBlankChar(*text)) ++text;
  return length > 0 && *text == '=' && lookUpKeyword(keyword) >= 0;
}

int refuseUncleanFile(const RunState& state) {
  if (!state.strict) return 0;
  bool lastNodeIdRejected =
      state.commands.keywordLine[fieldLastNodeID] != 0 && !state.commands.lastNodeIdGiven;
  if (state.ignoredLineCount == 0 && !lastNodeIdRejected && state.lastNodeIdInSectionLine == 0) {
    return 0;
  }
  // Each line has been named as the reading met it.
  programDiagnostic("--strict: %s is refused: the run would ignore or never read the "
                   "lines named above; nothing was written or programmed\n",
                   configFileName);
  return exitDataError;
}
