#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/base/os_error.h"

namespace ql::platform {
namespace {

SerialError error_from_errno(int err) {
  SerialErrorKind kind = SerialErrorKind::Other;
  if (err == EBUSY || err == EWOULDBLOCK || err == EADDRINUSE) {
    kind = SerialErrorKind::Busy;
  } else if (err == EACCES || err == EPERM) {
    kind = SerialErrorKind::Denied;
  } else if (err == EIO || err == ENXIO || err == ENODEV) {
    kind = SerialErrorKind::Gone;
  }
  return SerialError{kind, os_error_text(err)};
}

// The name of this program's mark on the device `d`: an abstract socket
// (no file to leave behind; the name goes with its holder, a crash
// included), after the device number, so that every path to one device
// meets the same mark.
std::string mark_name(dev_t d) {
  return "quiverel-librarian/port/" + std::to_string(major(d)) + ":" + std::to_string(minor(d));
}

// The bound socket, or -1 with errno (EADDRINUSE: a copy of this program
// holds the device).
int take_mark(dev_t d) {
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = mark_name(d);
  // The leading zero byte of sun_path makes the name abstract.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int err = errno;
    ::close(s);
    errno = err;
    return -1;
  }
  return s;
}

// Whether a copy of this program holds the device at `path`. Unknown counts
// as no: the holder is named only when it is known.
bool held_by_this_program(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const int s = take_mark(st.st_rdev);
  if (s >= 0) {
    ::close(s);
    return false;
  }
  return errno == EADDRINUSE;
}

SerialError open_error(const std::string& path, int err) {
  SerialError e = error_from_errno(err);
  if (e.kind == SerialErrorKind::Busy && held_by_this_program(path)) {
    e.kind = SerialErrorKind::HeldByThisProgram;
  }
  return e;
}

speed_t speed_of(int baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    default: return B115200;
  }
}

bool configure_raw(int fd, int baud) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Reads never block in the kernel: poll decides how long to wait.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed_of(baud)) != 0) return false;
  if (cfsetospeed(&tio, speed_of(baud)) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

Result<SerialPort, SerialError> SerialPort::open(const std::string& path,
                                                 const SerialSettings& settings) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(open_error(path, errno));
  SerialPort port(fd, path);
  // The lock first: TIOCEXCL does not stop a privileged second opener.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(open_error(path, errno));
  if (ioctl(fd, TIOCEXCL) != 0) return fail(error_from_errno(errno));
  if (!configure_raw(fd, settings.baud)) return fail(error_from_errno(errno));
  tcflush(fd, TCIOFLUSH);
  // Without the mark the port works all the same; only a second copy
  // would then be told of "another program".
  struct stat st {};
  if (fstat(fd, &st) == 0) port.mark_ = take_mark(st.st_rdev);
  return port;
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(other.fd_), mark_(other.mark_), path_(std::move(other.path_)) {
  other.fd_ = -1;
  other.mark_ = -1;
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    close_fd();
    fd_ = other.fd_;
    mark_ = other.mark_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.mark_ = -1;
  }
  return *this;
}

SerialPort::~SerialPort() { close_fd(); }

void SerialPort::close_fd() {
  if (fd_ >= 0) {
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // releases the flock too
    fd_ = -1;
  }
  if (mark_ >= 0) {
    ::close(mark_);
    mark_ = -1;
  }
}

Result<std::size_t, SerialError> SerialPort::read(std::span<std::uint8_t> out,
                                                  std::chrono::milliseconds timeout) {
  if (out.empty()) return std::size_t{0};
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready < 0) {
    if (errno == EINTR) return std::size_t{0};
    return fail(error_from_errno(errno));
  }
  if (ready == 0) return std::size_t{0};
  ssize_t n = ::read(fd_, out.data(), out.size());
  if (n > 0) return static_cast<std::size_t>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return std::size_t{0};
  // Ready but nothing to read: the other end is gone (a pulled cable shows
  // as a hang-up, not as silence).
  return fail(error_from_errno(n < 0 ? errno : EIO));
}

Result<void, SerialError> SerialPort::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return fail(error_from_errno(errno));
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(kWriteStall.count()));
    if (ready == 0) return fail(error_from_errno(ETIMEDOUT));
    if (ready < 0 && errno != EINTR) return fail(error_from_errno(errno));
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT)) {
      return fail(error_from_errno(EIO));
    }
  }
  return {};
}

Result<void, SerialError> SerialPort::flush() {
  if (tcdrain(fd_) != 0 && errno != EINTR) return fail(error_from_errno(errno));
  return {};
}

}  // namespace ql::platform
