// libcurl, loaded the first time a connection is made rather than with the
// program: it and what it brings in (two TLS libraries, LDAP, SSH,
// Kerberos) take longer to load than the rest of the program beside the
// window's toolkit, on every start, and most starts never go online.
#pragma once

#include <curl/curl.h>

#include <string>

#include "core/result.h"

namespace ql::platform::curl_api {

// The functions of libcurl the HTTPS client calls.
struct Api {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The library file named `libreria`, opened and its functions looked up;
// an error says which is missing.
Result<Api, std::string> carica(const char* libreria);

// libcurl, loaded and set up once for the process; the same answer after.
const Result<Api, std::string>& libcurl();

}  // namespace ql::platform::curl_api
