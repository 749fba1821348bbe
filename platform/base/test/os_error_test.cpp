/*
 * Checks the exact text built for known errno values, whether passed in directly or left in errno
 * just before the call.
 */
#include "platform/base/os_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace ql::platform {
namespace {

TEST(OsErrorText, DescriptionThenNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(OsErrorText, ReadsErrnoAtTheCall) {
  errno = EEXIST;
  EXPECT_EQ(last_os_error_text(), "File exists (os error 17)");
}

}  // namespace
}  // namespace ql::platform
