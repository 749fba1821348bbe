// DeviceError: the error of every instrument operation (finding, opening,
// talking to the instrument). text() is what the user sees, unchanged by
// the commands that pass it on; it is produced here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/messages.h"
#include "core/program.h"

namespace ql::device {

struct DeviceError {
  enum class Kind {
    AlreadyOpen,      // port: held by another copy of this program
    Busy,             // port: held by another program
    Io,               // message: a read, write or flush failed
    Gone,             // message: the instrument went away under the link
    Serial,           // message: listing or opening ports failed
    Protocol,         // protocol: a request could not be encoded
    Program,          // program: the bytes read are not a Program
    Timeout,          // operation: no answer within kReplyTimeout
    UnexpectedReply,  // operation, reply: the wrong kind of answer
    ShortRead,        // offset, asked, arrived
    SlotOutOfRange,   // slot
    ReadBack,         // slot, difference: the slot holds something else
  };

  Kind kind = Kind::Io;
  std::string port;
  std::string message;
  std::string operation;
  core::ProtocolError protocol;
  core::ProgramError program;
  std::optional<core::Reply> reply;
  std::uint32_t offset = 0;
  std::size_t asked = 0;
  std::size_t arrived = 0;
  std::uint16_t slot = 0;
  core::Difference difference;

  static DeviceError already_open(std::string port);
  static DeviceError busy(std::string port);
  static DeviceError io(std::string system_text);
  static DeviceError gone(std::string system_text);
  static DeviceError serial(std::string facility_text);
  static DeviceError from_protocol(core::ProtocolError e);
  static DeviceError from_program(core::ProgramError e);
  static DeviceError timeout(std::string_view operation);
  static DeviceError unexpected_reply(std::string_view operation, core::Reply reply);
  static DeviceError short_read(std::uint32_t offset, std::size_t asked, std::size_t arrived);
  static DeviceError slot_out_of_range(std::uint16_t slot);
  static DeviceError read_back(std::uint16_t slot, core::Difference difference);

  std::string text() const;
};

}  // namespace ql::device
