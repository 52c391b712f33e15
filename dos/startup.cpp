// After dos/start.S has set up the segments: the static constructors, the command line
// from the PSP's command tail, main, and the end of the program with main's status.
#include "dos/dos_exit.h"

// Filled by dos/start.S before anything else runs.
extern "C" {
constexpr unsigned dosCommandTailSize = 128;   // PSP:80h to PSP:FFh
unsigned char dosCommandTail[dosCommandTailSize];
uint16_t dosPspSegment;
}

extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

int main(int argc, char** argv);

namespace {

constexpr int maxArguments = 32;
constexpr char carriageReturn = '\r';
const char programName[] = "PROG9346";  // DOS gives no program name in the command tail

// The command tail's text, NUL-separated into the arguments.
char argumentText[dosCommandTailSize];
char* argumentPointers[maxArguments + 1];

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits the command tail at blanks, as DOS programs take their arguments. The tail is
// a length byte and up to 127 characters ended by a CR.
int splitCommandTail() {
  int argc = 0;
  argumentPointers[argc++] = const_cast<char*>(programName);
  unsigned length = dosCommandTail[0];
  if (length > dosCommandTailSize - 1) length = dosCommandTailSize - 1;
  unsigned i = 0;
  for (; i < length; ++i) {
    char c = static_cast<char>(dosCommandTail[1 + i]);
    if (c == carriageReturn) break;
    argumentText[i] = c;
  }
  argumentText[i] = '\0';
  bool inArgument = false;
  for (unsigned k = 0; k < i; ++k) {
    if (isBlank(argumentText[k])) {
      argumentText[k] = '\0';
      inArgument = false;
    } else if (!inArgument && argc < maxArguments) {
      argumentPointers[argc++] = &argumentText[k];
      inArgument = true;
    }
  }
  argumentPointers[argc] = nullptr;
  return argc;
}

}  // namespace

extern "C" [[noreturn]] void dosStart() {
  for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor) {
    (*constructor)();
  }
  int argc = splitCommandTail();
  dosExit(main(argc, argumentPointers));
}
