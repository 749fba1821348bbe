// The text of a failed operating-system call, as the user sees it wherever a
// message includes the failure of a file, folder or process operation:
// the system's description, " (os error ", the number, ")".
// Example: "No such file or directory (os error 2)". Thread-safe.
#pragma once

#include <string>

namespace ql::platform {

std::string os_error_text(int errnum);

// os_error_text(errno), read at the moment of the call.
std::string last_os_error_text();

}  // namespace ql::platform
