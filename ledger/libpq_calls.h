// SPDX-License-Identifier: GPL-2.0-or-later
// The libpq functions the ledger calls, resolved from libpq.so.5 when a run first uses
// the ledger. No program links libpq: a run without --ledger never pays for loading
// libpq and the libraries it brings (Kerberos, LDAP, TLS), and prog9346-sim stays
// linked with no shared library but the C library. The types are libpq's own.
#pragma once

#include <libpq-fe.h>

#include <string>

// The shared library the calls come from: libpq's ABI 5, package libpq5.
extern const char* const libpqLibrary;

// One pointer per function of libpq the ledger calls, each named after it.
struct LibpqCalls {
  decltype(&::PQcancel) PQcancel;
  decltype(&::PQclear) PQclear;
  decltype(&::PQconnectdbParams) PQconnectdbParams;
  decltype(&::PQconninfoFree) PQconninfoFree;
  decltype(&::PQconninfoParse) PQconninfoParse;
  decltype(&::PQconsumeInput) PQconsumeInput;
  decltype(&::PQerrorMessage) PQerrorMessage;
  decltype(&::PQexec) PQexec;
  decltype(&::PQexecParams) PQexecParams;
  decltype(&::PQfinish) PQfinish;
  decltype(&::PQfreeCancel) PQfreeCancel;
  decltype(&::PQfreemem) PQfreemem;
  decltype(&::PQgetCancel) PQgetCancel;
  decltype(&::PQgetisnull) PQgetisnull;
  decltype(&::PQgetResult) PQgetResult;
  decltype(&::PQgetvalue) PQgetvalue;
  decltype(&::PQisBusy) PQisBusy;
  decltype(&::PQnfields) PQnfields;
  decltype(&::PQntuples) PQntuples;
  decltype(&::PQreset) PQreset;
  decltype(&::PQresultErrorField) PQresultErrorField;
  decltype(&::PQresultErrorMessage) PQresultErrorMessage;
  decltype(&::PQresultStatus) PQresultStatus;
  decltype(&::PQsendQuery) PQsendQuery;
  decltype(&::PQsendQueryParams) PQsendQueryParams;
  decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
  decltype(&::PQsetSingleRowMode) PQsetSingleRowMode;
  decltype(&::PQsocket) PQsocket;
  decltype(&::PQstatus) PQstatus;
};

// The calls from libpqLibrary, loaded on the first call and kept for the process; null
// when it cannot be loaded, with the reason (one line naming the library and the
// loader's words) in `reason`, on this and every later call.
const LibpqCalls* libpq(std::string& reason);

// Loads `library` and resolves every call from it into `calls`; false with the reason
// when the library or one of the functions is missing. libpq() loads libpqLibrary with
// it once.
bool loadLibpqCalls(const char* library, LibpqCalls& calls, std::string& reason);
