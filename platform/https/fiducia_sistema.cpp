#include "platform/https/curl_api.h"
#include "platform/https/fiducia.h"

namespace ql::platform::https_fiducia {

// Called only on a connection libcurl made, so libcurl is loaded.
void imposta_fiducia(void* curl) {
  const curl_api::Api& k = *curl_api::libcurl();
  k.easy_setopt(static_cast<CURL*>(curl), CURLOPT_SSL_VERIFYPEER, 1L);
  k.easy_setopt(static_cast<CURL*>(curl), CURLOPT_SSL_VERIFYHOST, 2L);
}

}  // namespace ql::platform::https_fiducia
