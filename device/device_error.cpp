/*
 * Factories build each DeviceError by setting its kind and the fields that belong to it, and leave
 * the other fields at their defaults. Reading a field that does not belong to the kind therefore
 * yields an empty or zero value, not an error. text() switches on the kind and makes the sentence
 * from those fields, handing protocol, program and difference details to their own text functions.
 * A new kind needs both a factory and a branch in text().
 */
#include "device/device_error.h"

#include <utility>

#include "device/link.h"

namespace ql::device {

namespace {

DeviceError on_port(DeviceError::Kind kind, std::string port) {
  DeviceError e;
  e.kind = kind;
  e.port = std::move(port);
  return e;
}

DeviceError with_text(DeviceError::Kind kind, std::string text) {
  DeviceError e;
  e.kind = kind;
  e.message = std::move(text);
  return e;
}

}  // namespace

DeviceError DeviceError::already_open(std::string port) {
  return on_port(Kind::AlreadyOpen, std::move(port));
}

DeviceError DeviceError::busy(std::string port) { return on_port(Kind::Busy, std::move(port)); }

// The system text is kept in message for callers that inspect the error, but text() shows a fixed
// sentence about the cable instead.
DeviceError DeviceError::gone(std::string system_text) {
  return with_text(Kind::Gone, std::move(system_text));
}

DeviceError DeviceError::io(std::string system_text) {
  return with_text(Kind::Io, std::move(system_text));
}

DeviceError DeviceError::serial(std::string facility_text) {
  return with_text(Kind::Serial, std::move(facility_text));
}

DeviceError DeviceError::from_protocol(core::ProtocolError p) {
  DeviceError e;
  e.kind = Kind::Protocol;
  e.protocol = std::move(p);
  return e;
}

DeviceError DeviceError::from_program(core::ProgramError p) {
  DeviceError e;
  e.kind = Kind::Program;
  e.program = std::move(p);
  return e;
}

// The name is copied into the error, so the caller's view need not outlive the call.
DeviceError DeviceError::timeout(std::string_view operation) {
  DeviceError e;
  e.kind = Kind::Timeout;
  e.operation = std::string(operation);
  return e;
}

DeviceError DeviceError::unexpected_reply(std::string_view operation, core::Reply reply) {
  DeviceError e;
  e.kind = Kind::UnexpectedReply;
  e.operation = std::string(operation);
  e.reply = std::move(reply);
  return e;
}

// offset is where the block starts within the whole record, not a position inside the block; asked
// and arrived count the bytes of that one block.
DeviceError DeviceError::short_read(std::uint32_t offset, std::size_t asked, std::size_t arrived) {
  DeviceError e;
  e.kind = Kind::ShortRead;
  e.offset = offset;
  e.asked = asked;
  e.arrived = arrived;
  return e;
}

DeviceError DeviceError::slot_out_of_range(std::uint16_t slot) {
  DeviceError e;
  e.kind = Kind::SlotOutOfRange;
  e.slot = slot;
  return e;
}

// slot and difference are both needed: the first says where the write went, the second what
// differs there.
DeviceError DeviceError::read_back(std::uint16_t slot, core::Difference difference) {
  DeviceError e;
  e.kind = Kind::ReadBack;
  e.slot = slot;
  e.difference = difference;
  return e;
}

std::string DeviceError::text() const {
  switch (kind) {
    case Kind::AlreadyOpen:
      return "the Quiverel on " + port +
             " is already open in another window. One program at a time on the cable: "
             "close the other one and try again";
    case Kind::Busy:
      return "the Quiverel on " + port +
             " cannot be opened: the port is busy (another program has it open). One program "
             "at a time on the cable: close that one and try again";
    case Kind::Gone: return "the instrument stopped answering — check the cable";
    // Both kinds read the same to the user. Code that must tell a failed transfer from a failed
    // opening or listing has to look at kind.
    case Kind::Io:
    case Kind::Serial: return "serial port: " + message;
    case Kind::Protocol: return protocol.text();
    case Kind::Program: return program.text();
    case Kind::Timeout:
      return "the instrument did not answer " + operation + " within " +
             std::string(kReplyTimeoutText);
    // unexpected_reply() fills reply. The empty fallback covers an error assembled by hand without
    // one, where dereferencing the optional would be undefined.
    case Kind::UnexpectedReply:
      return "to " + operation + " the instrument answered " +
             (reply ? core::reply_text(*reply) : std::string());
    case Kind::ShortRead:
      return "at offset " + std::to_string(offset) + " " + std::to_string(asked) +
             " bytes were asked for and " + std::to_string(arrived) + " arrived";
    // The upper limit is printed from kMaxSlot, the same constant write_program checks against, so
    // the text follows a change of range.
    case Kind::SlotOutOfRange:
      return "slot " + core::slot_text(slot) + " is outside the working range (000-" +
             core::slot_text(core::kMaxSlot) + ")";
    case Kind::ReadBack:
      return "slot " + core::slot_text(slot) +
             " was written and read back: the instrument still holds something else (" +
             difference.text() +
             "). There is a memory protection switch on the back: set it to the left "
             "from the player's perspective";
  }
  // Every enumerator returns above, so only a kind outside the enumeration gets here, and it gives
  // an empty text.
  return {};
}

}  // namespace ql::device
