# Script mode: writes USCITA, a header holding INGRESSO's bytes as SIMBOLO.
file(READ ${INGRESSO} esadecimale HEX)
string(LENGTH "${esadecimale}" n)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," byte "${esadecimale}")
math(EXPR dimensione "${n} / 2")
file(WRITE ${USCITA}.tmp
  "// Generated at build time from ${INGRESSO}; do not edit.\n#pragma once\n#include <string_view>\n"
  "namespace ql::app {\ninline constexpr char k${SIMBOLO}Byte[] = {${byte} 0};\n"
  "inline constexpr std::string_view ${SIMBOLO}(k${SIMBOLO}Byte, ${dimensione});\n}\n")
file(RENAME ${USCITA}.tmp ${USCITA})
