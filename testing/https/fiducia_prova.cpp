// The HTTPS client's trust in test programs: the system's store, as the
// program's (platform/https/fiducia_sistema.cpp), and the authority the
// test named with trust_test_ca, if any.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>
#include <set>
#include <string>

#include "platform/https/fiducia.h"
#include "testing/https/loopback_https.h"

namespace ql {
namespace {

std::mutex g_mutex;
std::string g_ca_file;
// Every file ever named, so the handshake callback of a connection keeps a
// stable path after trust_test_ca names another.
std::set<std::string> g_nominati;

CURLcode aggiungi_autorita(CURL*, void* ssl_ctx, void* path) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (X509_STORE_load_file(store, static_cast<const std::string*>(path)->c_str()) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

}  // namespace

namespace platform::https_fiducia {

void imposta_fiducia(void* curl) {
  CURL* c = static_cast<CURL*>(curl);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  std::lock_guard lock(g_mutex);
  if (g_ca_file.empty()) return;
  const std::string& file = *g_nominati.insert(g_ca_file).first;
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, aggiungi_autorita);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&file));
}

}  // namespace platform::https_fiducia

namespace testing {

void trust_test_ca(const std::filesystem::path& pem) {
  std::lock_guard lock(g_mutex);
  g_ca_file = pem.string();
}

}  // namespace testing
}  // namespace ql
