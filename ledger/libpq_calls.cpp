// SPDX-License-Identifier: GPL-2.0-or-later
#include "ledger/libpq_calls.h"

#include <dlfcn.h>

// Opens PostgreSQL's client library at run time and fills a table of function pointers from it.
// libpq() makes the one attempt for the process and keeps either the table or the reason for the
// failure; loadLibpqCalls does the work for whatever library it is given, looking up one function
// after the other through resolve. The outcome is all or nothing: a single missing function closes
// the library again.
const char* const libpqLibrary = "libpq.so.5";

namespace {

// dlerror hands out its text once and then returns null, which a std::string must not be built
// from. So it is called once per failure, and null gets a text of its own.
std::string loaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown failure";
}

// Finds `name` in `handle` as a function of the type of `call`.
template <typename Function>
bool resolve(void* handle, const char* name, Function& call, std::string& reason) {
  // Drops an error left by an earlier call, so that loaderError reports the one of this dlsym.
  dlerror();
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    reason = loaderError();
    return false;
  }
  // The symbol carries no type to check against: the cast relies on the declaration in libpq-fe.h
  // that the pointer's type was taken from.
  call = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

bool loadLibpqCalls(const char* library, LibpqCalls& calls, std::string& reason) {
  // Local, so that libpq's symbols resolve nothing else in the process; bound now, so
  // that a library without one of them fails here and not in the middle of a run.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  std::string why;
  bool loaded =
      handle != nullptr &&
      resolve(handle, "PQcancel", calls.PQcancel, why) &&
      resolve(handle, "PQclear", calls.PQclear, why) &&
      resolve(handle, "PQconnectdbParams", calls.PQconnectdbParams, why) &&
      resolve(handle, "PQconninfoFree", calls.PQconninfoFree, why) &&
      resolve(handle, "PQconninfoParse", calls.PQconninfoParse, why) &&
      resolve(handle, "PQconsumeInput", calls.PQconsumeInput, why) &&
      resolve(handle, "PQerrorMessage", calls.PQerrorMessage, why) &&
      resolve(handle, "PQexec", calls.PQexec, why) &&
      resolve(handle, "PQexecParams", calls.PQexecParams, why) &&
      resolve(handle, "PQfinish", calls.PQfinish, why) &&
      resolve(handle, "PQfreeCancel", calls.PQfreeCancel, why) &&
      resolve(handle, "PQfreemem", calls.PQfreemem, why) &&
      resolve(handle, "PQgetCancel", calls.PQgetCancel, why) &&
      resolve(handle, "PQgetisnull", calls.PQgetisnull, why) &&
      resolve(handle, "PQgetResult", calls.PQgetResult, why) &&
      resolve(handle, "PQgetvalue", calls.PQgetvalue, why) &&
      resolve(handle, "PQisBusy", calls.PQisBusy, why) &&
      resolve(handle, "PQnfields", calls.PQnfields, why) &&
      resolve(handle, "PQntuples", calls.PQntuples, why) &&
      resolve(handle, "PQreset", calls.PQreset, why) &&
      resolve(handle, "PQresultErrorField", calls.PQresultErrorField, why) &&
      resolve(handle, "PQresultErrorMessage", calls.PQresultErrorMessage, why) &&
      resolve(handle, "PQresultStatus", calls.PQresultStatus, why) &&
      resolve(handle, "PQsendQuery", calls.PQsendQuery, why) &&
      resolve(handle, "PQsendQueryParams", calls.PQsendQueryParams, why) &&
      resolve(handle, "PQsetNoticeProcessor", calls.PQsetNoticeProcessor, why) &&
      resolve(handle, "PQsetSingleRowMode", calls.PQsetSingleRowMode, why) &&
      resolve(handle, "PQsocket", calls.PQsocket, why) &&
      resolve(handle, "PQstatus", calls.PQstatus, why);
  if (loaded) return true;
  if (handle == nullptr) {
    why = loaderError();
  } else {
    dlclose(handle);
  }
  reason = std::string(library) + " (PostgreSQL's client library, Debian package libpq5) cannot be "
           "loaded: " + why;
  return false;
}

const LibpqCalls* libpq(std::string& reason) {
  static LibpqCalls calls{};
  static bool tried = false;
  static bool loaded = false;
  static std::string failure;
  // A failure counts as tried as well: later calls repeat the stored reason and do not search for
  // the library again.
  if (!tried) {
    tried = true;
    loaded = loadLibpqCalls(libpqLibrary, calls, failure);
  }
  if (!loaded) {
    reason = failure;
    return nullptr;
  }
  return &calls;
}
