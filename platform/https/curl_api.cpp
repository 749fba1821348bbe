#include "platform/https/curl_api.h"

#include <dlfcn.h>

namespace ql::platform::curl_api {

namespace {

// libcurl's ABI name, unchanged since 2006.
constexpr const char* kLibcurl = "libcurl.so.4";

std::string non_parte(const std::string& perche) {
  return "the HTTPS client could not start: " + perche;
}

// Sets `f` to the function `nome` of `h`, or adds the name to `mancanti`.
template <class F>
void cerca(void* h, const char* nome, F& f, std::string& mancanti) {
  void* p = dlsym(h, nome);
  if (p == nullptr) {
    mancanti += std::string(mancanti.empty() ? "" : ", ") + nome;
    return;
  }
  f = reinterpret_cast<F>(p);
}

}  // namespace

Result<Api, std::string> carica(const char* libreria) {
  // Never closed: connections made later use it, and it is loaded once.
  void* h = dlopen(libreria, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* perche = dlerror();
    return fail(non_parte(std::string(libreria) + " could not be loaded (" +
                          (perche != nullptr ? perche : "no reason given") + ")"));
  }
  Api a{};
  std::string mancanti;
  cerca(h, "curl_global_init", a.global_init, mancanti);
  cerca(h, "curl_easy_init", a.easy_init, mancanti);
  cerca(h, "curl_easy_cleanup", a.easy_cleanup, mancanti);
  cerca(h, "curl_easy_setopt", a.easy_setopt, mancanti);
  cerca(h, "curl_easy_getinfo", a.easy_getinfo, mancanti);
  cerca(h, "curl_easy_perform", a.easy_perform, mancanti);
  cerca(h, "curl_easy_strerror", a.easy_strerror, mancanti);
  cerca(h, "curl_slist_append", a.slist_append, mancanti);
  cerca(h, "curl_slist_free_all", a.slist_free_all, mancanti);
  if (!mancanti.empty()) {
    dlclose(h);
    return fail(non_parte(std::string(libreria) + " lacks " + mancanti));
  }
  return a;
}

const Result<Api, std::string>& libcurl() {
  // A function-local static: loaded and set up by the first caller, under
  // the guard C++ gives its initialisation, which curl_global_init needs.
  static const Result<Api, std::string> api = [] {
    auto a = carica(kLibcurl);
    if (a.ok() && a->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      return Result<Api, std::string>(fail(non_parte("libcurl could not set itself up")));
    }
    return a;
  }();
  return api;
}

}  // namespace ql::platform::curl_api
