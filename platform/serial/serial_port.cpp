#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/os_error.h"

namespace ql::platform {
namespace {

SerialError error_from_errno(int err) {
  SerialErrorKind kind = SerialErrorKind::Other;
  if (err == EBUSY || err == EWOULDBLOCK || err == EADDRINUSE) {
    kind = SerialErrorKind::Busy;
  } else if (err == EACCES || err == EPERM) {
    kind = SerialErrorKind::Denied;
  }
  return SerialError{kind, os_error_text(err)};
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
  if (fd < 0) return fail(error_from_errno(errno));
  SerialPort port(fd, path);
  // The lock first: TIOCEXCL does not stop a privileged second opener.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(error_from_errno(errno));
  if (ioctl(fd, TIOCEXCL) != 0) return fail(error_from_errno(errno));
  if (!configure_raw(fd, settings.baud)) return fail(error_from_errno(errno));
  tcflush(fd, TCIOFLUSH);
  return port;
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    close_fd();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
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
