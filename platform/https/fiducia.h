// Which certificate authorities the HTTPS client trusts, set on each
// connection before it is made.
//
// This library's definition (fiducia_sistema.cpp) trusts the system's store
// alone and checks that the certificate names the host. The test support
// (testing/https) is linked into test programs as objects that define
// imposta_fiducia again, adding the loopback server's throwaway authority;
// an object given to the linker is taken before a library's member, so test
// programs get that one and the shipped program, which links no test
// support, carries no way to trust anything more.
#pragma once

namespace ql::platform::https_fiducia {

// `curl` is the connection's CURL handle.
void imposta_fiducia(void* curl);

}  // namespace ql::platform::https_fiducia
