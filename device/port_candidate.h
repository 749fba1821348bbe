// PortCandidate: one serial port that may be the instrument.
#pragma once

#include <optional>
#include <string>

namespace ql::device {

struct PortCandidate {
  std::string port;                   // the name the port is opened by
  std::optional<std::string> serial;  // the USB serial number, when reported

  friend bool operator==(const PortCandidate&, const PortCandidate&) = default;
};

}  // namespace ql::device
