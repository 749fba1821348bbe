// The one way to make the HTTPS client trust a certificate authority beyond
// the system's: the test support library (testing/https) defines this
// function; nothing else does. The client only declares it weak, so in the
// program, which links no definition, the reference is null and the client
// trusts the system store alone.
#pragma once

#include <string>

namespace ql::platform::https_test_seam {

// The path of a PEM file of extra trusted authorities, or "" for none.
[[gnu::weak]] std::string extra_ca_file();

}  // namespace ql::platform::https_test_seam
