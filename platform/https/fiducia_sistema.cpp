#include <curl/curl.h>

#include "platform/https/fiducia.h"

namespace ql::platform::https_fiducia {

void imposta_fiducia(void* curl) {
  curl_easy_setopt(static_cast<CURL*>(curl), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(static_cast<CURL*>(curl), CURLOPT_SSL_VERIFYHOST, 2L);
}

}  // namespace ql::platform::https_fiducia
