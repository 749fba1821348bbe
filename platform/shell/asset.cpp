/*
 * Finds a page file in the compiled-in table, unpacks it and names its media type. cerca_asset
 * returns a pointer into the table, whose entry scompatta then turns into the file's full bytes.
 * The entry found may have another path than the one asked for, and tipo_mime goes by the ending
 * alone: "/guida" gives application/octet-stream, "/guida.html" text/html.
 */
#include "platform/shell/asset.h"

#include <brotli/decode.h>

namespace ql::platform::shell {

namespace {

const Asset* esatto(const TabellaAsset& t, std::string_view p) {
  for (std::size_t i = 0; i < t.quante; ++i) {
    if (p == t.voci[i].percorso) return &t.voci[i];
  }
  return nullptr;
}

bool finisce_con(std::string_view s, std::string_view fine) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the ending.
  return s.size() >= fine.size() && s.substr(s.size() - fine.size()) == fine;
}

}  // namespace

const Asset* cerca_asset(const TabellaAsset& t, std::string_view percorso) {
  std::string p(percorso);
  if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
  // "guida" is tried as "/guida", "/guida.html", "/guida/index.html" and "/index.html", in that
  // order, so an unknown path gets the front page.
  const std::string candidati[] = {
      p, p + ".html", finisce_con(p, "/") ? p + "index.html" : p + "/index.html", "/index.html"};
  for (const auto& c : candidati) {
    if (const Asset* a = esatto(t, c)) return a;
  }
  return nullptr;
}

Result<std::string, std::string> scompatta(const Asset& asset) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (s == nullptr) return fail(std::string("out of memory unpacking ") + asset.percorso);
  std::string out;
  std::size_t disponibili = asset.dimensione;
  const std::uint8_t* prossimo = asset.dati;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t blocco[65536];
    std::size_t liberi = sizeof blocco;
    std::uint8_t* scrivi = blocco;
    // All the input is offered at once, so a request for more input means a cut file and ends the
    // loop as a failure. liberi comes back as the unused room in the block.
    r = BrotliDecoderDecompressStream(s, &disponibili, &prossimo, &liberi, &scrivi, nullptr);
    out.append(reinterpret_cast<const char*>(blocco), sizeof blocco - liberi);
  }
  BrotliDecoderDestroyInstance(s);
  // Bytes left after a complete stream count as damage too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || disponibili != 0) {
    return fail(std::string("the stored page file ") + asset.percorso + " is damaged");
  }
  return out;
}

std::string_view tipo_mime(std::string_view p) {
  struct Tipo {
    std::string_view estensione, mime;
  };
  static constexpr Tipo tipi[] = {
      {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},   {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".txt", "text/plain"}, {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},  {".ico", "image/x-icon"},
  };
  for (const auto& t : tipi) {
    if (finisce_con(p, t.estensione)) return t.mime;
  }
  return "application/octet-stream";
}

}  // namespace ql::platform::shell
