// An open serial port, read and written through POSIX termios.
//
// Owns one file descriptor; closing (destruction) releases the port and its
// lock. A port is used by one thread at a time (the link's caller holds the
// link's lock). Opening is exclusive: TIOCEXCL keeps other openers out and
// an advisory flock catches the programs that TIOCEXCL does not stop (root),
// so a second program on the same cable gets SerialErrorKind::Busy. An open
// port also carries this program's own mark (an abstract socket named after
// the device), so that a busy port is told apart: HeldByThisProgram when a
// copy of this program holds it, Busy for any other holder.
//
// Reads wait with poll and return as soon as any byte has arrived; only a
// silent line makes a read last its whole time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace ql::platform {

enum class SerialErrorKind {
  Busy,               // held by another program (EBUSY, lock taken)
  HeldByThisProgram,  // busy, and this program's mark on it is taken
  Denied,             // the user may not use serial ports (EACCES, EPERM)
  Gone,               // the device went away under an open port (EIO, ENXIO, ENODEV)
  Other,              // anything else: missing port, not a tty
};

struct SerialError {
  SerialErrorKind kind = SerialErrorKind::Other;
  std::string message;  // os_error_text() of the failure, or the lister's text

  std::string text() const { return message; }
};

// The settings this program uses are the only ones offered: raw bytes,
// 8 data bits, no parity, 1 stop bit, no flow control.
struct SerialSettings {
  int baud = 115200;
};

class SerialPort {
 public:
  static Result<SerialPort, SerialError> open(const std::string& path,
                                              const SerialSettings& settings);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Reads at most out.size() bytes. Gives the number read, 0 when nothing
  // arrived within `timeout`; a hang-up or read failure is an error.
  Result<std::size_t, SerialError> read(std::span<std::uint8_t> out,
                                        std::chrono::milliseconds timeout);

  // Writes every byte; a line that takes no byte for kWriteStall fails.
  Result<void, SerialError> write_all(std::span<const std::uint8_t> bytes);

  // Waits until the written bytes have left the port.
  Result<void, SerialError> flush();

  const std::string& path() const { return path_; }

  static constexpr std::chrono::milliseconds kWriteStall{2000};

 private:
  SerialPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void close_fd();

  int fd_ = -1;
  int mark_ = -1;  // this program's mark on the device, when it could be taken
  std::string path_;
};

}  // namespace ql::platform
