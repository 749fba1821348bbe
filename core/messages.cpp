/*
 * Translates between typed messages and the bytes on the serial line, and writes replies out as
 * text. On the way out encode_frame has encode_request check and serialise the request, then has
 * frame_payload frame it. On the way in parse_reply takes a payload already stripped of its
 * framing, checks its length and builds a Reply, which reply_text can print. Failures come back as
 * ProtocolError values, and the functions share only constant tables.
 */
#include "core/messages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text.h"

namespace ql::core {
namespace {

constexpr std::uint8_t kOp01 = 0x01, kOp02 = 0x02, kOp0E = 0x0E, kOp0F = 0x0F, kOp12 = 0x12,
                       kOp13 = 0x13, kOp14 = 0x14;
constexpr std::size_t kCalibrationCoeffs = 6;

// Low byte first: 300 (0x012C) goes out as 2C 01.
void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The four bytes at `at` must exist. The bits are copied because reading an integer through a
// float pointer would break the aliasing rules.
float get_f32(ByteView b, std::size_t at) {
  const std::uint32_t bits = read_u32_le(b, at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Bytes that must follow the id of each reply kind whose size is fixed.
struct FixedReply {
  std::uint8_t id;
  std::size_t needed;
};
// parse_reply checks the payload against this table before read_fixed touches it, so each size
// must cover the last offset read there. ReadCalibration has three single bytes and six floats, 3
// + 24 = 27; ReadZero has two bytes and a float, 6.
constexpr FixedReply kFixedReplies[] = {
    {kIdCoreTemperature, 4},
    {kIdBoardTemperature, 4},
    {kIdAck, 0},
    {kIdHwVersion, 4},
    {kIdPanelButtonDown, 4},
    {kIdPanelAnalogChange, 8},
    {kIdReadCalibration, 3 + 4 * kCalibrationCoeffs},
    {kIdReadZero, 6},
};

// p is the whole payload, id included, so fields start at offset 1, and its length must already
// have been checked. An id with a table row but no case here would come back as Ack, so a new row
// needs a new case.
Reply read_fixed(std::uint8_t id, ByteView p) {
  switch (id) {
    case kIdCoreTemperature: return Reply::CoreTemperature{get_f32(p, 1)};
    case kIdBoardTemperature: return Reply::BoardTemperature{get_f32(p, 1)};
    case kIdHwVersion: return Reply::HwVersion{read_u32_le(p, 1)};
    case kIdPanelButtonDown: return Reply::PanelButtonDown{read_u32_le(p, 1)};
    case kIdPanelAnalogChange:
      return Reply::PanelAnalogChange{read_u32_le(p, 1), read_u32_le(p, 5)};
    case kIdReadCalibration: {
      Reply::ReadCalibration r{p[1], p[2], p[3], {}};
      for (std::size_t i = 0; i < kCalibrationCoeffs; ++i) r.coeff[i] = get_f32(p, 4 + 4 * i);
      return r;
    }
    case kIdReadZero: return Reply::ReadZero{p[1], p[2], get_f32(p, 3)};
    default: return Reply::Ack{};
  }
}

std::string join_floats(const std::array<float, 6>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += float_text(values[i]);
  }
  return out + "]";
}

// The shortest digits that read back as `value`, written out in the form
// replies use. std::to_chars in fixed format may pick fewer characters that
// are not the shortest digits (999999986991104 for 1e15), so the digits
// always come from the scientific form and are placed here.
std::string place_digits(float value, bool exponent_form) {
  // value must be finite, since NaN and infinity have no digits and exponent to take apart. The
  // steps below split 1.25e+01 into the digits 125 and exp 1.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  bool negative = false;
  // Stops before the e, so that the minus of an exponent is not taken for the sign of the value.
  for (char c : sci.substr(0, e)) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') digits += c;
  }
  int exp = 0;
  // std::from_chars accepts a minus but not a plus, so a plus is stepped over. Otherwise 1.5e+03
  // would leave exp at 0 and come out as 1.5.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  std::string out = negative ? "-" : "";
  const std::string rest = digits.substr(1);
  // std::to_string writes neither padding nor a plus: 2e-05 becomes 2e-5, and 1.5e+20 becomes
  // 1.5e20.
  if (exponent_form) {
    out += digits[0];
    if (!rest.empty()) out += "." + rest;
    return out + "e" + std::to_string(exp);
  }
  const int n = static_cast<int>(digits.size());
  // 0.05 has the digit 5 and exp -2, so one zero goes between the point and the digits.
  if (exp < 0) {
    return out + "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  }
  // The digits stop at or before the units place and zeros fill the rest: 1500 has digits 15 and
  // exp 3, so two zeros follow, giving 1500.0. Zero itself comes out as 0.0.
  if (exp + 1 >= n) {
    return out + digits + std::string(static_cast<std::size_t>(exp + 1 - n), '0') + ".0";
  }
  // Here the point falls among the digits: 125 with exp 1 is split after two of them, giving 12.5.
  const auto point = static_cast<std::size_t>(exp + 1);
  return out + digits.substr(0, point) + "." + digits.substr(point);
}

}  // namespace

// kFirmwareWindowEnd is exclusive: a block may end exactly there. The address is widened before
// adding because in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look like a low end.
bool in_firmware_window(std::uint32_t address, std::uint64_t length) {
  return address >= kFirmwareWindowStart &&
         static_cast<std::uint64_t>(address) + length <= kFirmwareWindowEnd;
}

ProtocolError ProtocolError::outside_window(std::uint32_t address, std::size_t length) {
  ProtocolError e;
  e.kind = Kind::OutsideWindow;
  e.address = address;
  e.length = length;
  return e;
}

ProtocolError ProtocolError::too_long(std::size_t length, std::size_t maximum) {
  ProtocolError e;
  e.kind = Kind::TooLong;
  e.length = length;
  e.maximum = maximum;
  return e;
}

ProtocolError ProtocolError::empty() { return ProtocolError{}; }

ProtocolError ProtocolError::short_reply(std::uint8_t id, std::size_t needed, std::size_t arrived) {
  ProtocolError e;
  e.kind = Kind::Short;
  e.id = id;
  e.needed = needed;
  e.arrived = arrived;
  return e;
}

ProtocolError ProtocolError::unknown_id(std::uint8_t id) {
  ProtocolError e;
  e.kind = Kind::UnknownId;
  e.id = id;
  return e;
}

ProtocolError ProtocolError::from_frame(CobsError err) {
  ProtocolError e;
  e.kind = Kind::Frame;
  e.frame = err;
  return e;
}

std::string ProtocolError::text() const {
  switch (kind) {
    case Kind::OutsideWindow:
      return "record di " + std::to_string(length) + " byte a " + hex_address(address) +
             ": fuori dalla finestra consentita " + hex_address(kFirmwareWindowStart) + "-" +
             hex_address(kFirmwareWindowLast);
    case Kind::TooLong:
      return "a " + std::to_string(length) + " byte block, the maximum is " +
             std::to_string(maximum);
    case Kind::Empty: return "empty message";
    case Kind::Short:
      return "reply " + std::to_string(id) + ": " + std::to_string(needed) + " bytes are needed, " +
             std::to_string(arrived) + " arrived";
    case Kind::UnknownId: return "unknown reply: id " + std::to_string(id);
    case Kind::Frame: return frame.text();
  }
  return {};
}

Result<Bytes, ProtocolError> encode_request(const Request& request) {
  struct Visitor {
    // Each call of encode_request makes a new Visitor, so out is empty when a handler starts to
    // append.
    Bytes out;
    // The braces build a vector holding the one byte op; parentheses would build op zero bytes.
    static Result<Bytes, ProtocolError> one(std::uint8_t op) { return Bytes{op}; }
    Result<Bytes, ProtocolError> operator()(const Request::Opcode01&) { return one(kOp01); }
    Result<Bytes, ProtocolError> operator()(const Request::Opcode02&) { return one(kOp02); }
    Result<Bytes, ProtocolError> operator()(const Request::Opcode0E&) { return one(kOp0E); }
    Result<Bytes, ProtocolError> operator()(const Request::Opcode0F&) { return one(kOp0F); }
    Result<Bytes, ProtocolError> operator()(const Request::Opcode12&) { return one(kOp12); }
    Result<Bytes, ProtocolError> operator()(const Request::Opcode13&) { return one(kOp13); }
    Result<Bytes, ProtocolError> operator()(const Request::Opcode14&) { return one(kOp14); }
    Result<Bytes, ProtocolError> operator()(const Request::AskCalibration& r) {
      return Bytes{kOpAskCalibration, r.voice, r.part, r.index};
    }
    Result<Bytes, ProtocolError> operator()(const Request::ReadBlock& r) {
      if (r.length > kMaxBlock) return fail(ProtocolError::too_long(r.length, kMaxBlock));
      out.push_back(kOpReadBlock);
      append_u32_le(out, r.offset);
      append_u32_le(out, r.length);
      return out;
    }
    Result<Bytes, ProtocolError> operator()(const Request::WriteBlock& r) {
      // Op, offset and a one-byte length put 6 bytes before the data. For encode_frame to take
      // each block accepted here, kMaxBlock must not exceed 58, as 6 + 58 = 64 is the most
      // frame_payload allows. The same sum applies to kMaxFirmwareBlock.
      if (r.data.size() > kMaxBlock) {
        return fail(ProtocolError::too_long(r.data.size(), kMaxBlock));
      }
      out.push_back(kOpWriteBlock);
      append_u32_le(out, r.offset);
      out.push_back(static_cast<std::uint8_t>(r.data.size()));
      out.insert(out.end(), r.data.begin(), r.data.end());
      return out;
    }
    Result<Bytes, ProtocolError> operator()(const Request::LoadSlot& r) {
      out.push_back(kOpLoadSlot);
      put_u16(out, r.slot);
      return out;
    }
    Result<Bytes, ProtocolError> operator()(const Request::SaveSlot& r) {
      out.push_back(kOpSaveSlot);
      put_u16(out, r.slot);
      return out;
    }
    Result<Bytes, ProtocolError> operator()(const Request::FirmwareBlock& r) {
      if (r.data.size() > kMaxFirmwareBlock) {
        return fail(ProtocolError::too_long(r.data.size(), kMaxFirmwareBlock));
      }
      // Tested for each block as well as for each record of the file, so a request built without
      // parse_firmware_file is held to the same window. A block that is also too long reports
      // TooLong.
      if (!in_firmware_window(r.address, r.data.size())) {
        return fail(ProtocolError::outside_window(r.address, r.data.size()));
      }
      out.push_back(kOpFirmwareBlock);
      append_u32_le(out, r.address);
      out.push_back(static_cast<std::uint8_t>(r.data.size()));
      out.insert(out.end(), r.data.begin(), r.data.end());
      return out;
    }
  };
  return std::visit(Visitor{}, request.kind);
}

Result<Bytes, ProtocolError> encode_frame(const Request& request) {
  auto payload = encode_request(request);
  // Errors of the request pass through unchanged, while a framing error is wrapped below, so
  // callers handle a single error type.
  if (!payload.ok()) return fail(std::move(payload).error());
  auto frame = frame_payload(*payload);
  if (!frame.ok()) return fail(ProtocolError::from_frame(frame.error()));
  return std::move(*frame);
}

Result<Reply, ProtocolError> parse_reply(ByteView payload) {
  if (payload.empty()) return fail(ProtocolError::empty());
  const std::uint8_t id = payload[0];
  // Counts the bytes after the id; needed and arrived in a Short error are on the same basis.
  const std::size_t after = payload.size() - 1;
  if (id == kIdProgramData) {
    if (after < 1) return fail(ProtocolError::short_reply(id, 1, 0));
    const std::size_t n = payload[1];
    if (n > kMaxBlock) return fail(ProtocolError::too_long(n, kMaxBlock));
    // The extra 1 is the length byte. A permitted length of 4 with only 3 data bytes behind it
    // reports 5 needed, 4 arrived. Bytes beyond the stated length are ignored.
    if (after < n + 1) return fail(ProtocolError::short_reply(id, n + 1, after));
    const auto data = payload.subspan(2, n);
    // The data is copied, so the Reply stays valid after the payload's buffer is gone.
    return Reply::ProgramData{Bytes(data.begin(), data.end())};
  }
  for (const FixedReply& f : kFixedReplies) {
    if (f.id != id) continue;
    // Only a minimum: a longer payload is accepted and its extra bytes are not read.
    if (after < f.needed) return fail(ProtocolError::short_reply(id, f.needed, after));
    return read_fixed(id, payload);
  }
  return fail(ProtocolError::unknown_id(id));
}

std::string_view reply_name(const Reply& reply) {
  // Indexed by the position of the alternative in Reply::kind, so the names must keep the order of
  // that variant, and a new alternative needs its name at the same place.
  static constexpr std::string_view kNames[] = {
      "ProgramData",     "CoreTemperature",   "BoardTemperature", "Ack",     "HwVersion",
      "PanelButtonDown", "PanelAnalogChange", "ReadCalibration",  "ReadZero"};
  return kNames[reply.kind.index()];
}

std::string reply_text(const Reply& reply) {
  const std::string name(reply_name(reply));
  const auto n = [](auto v) { return std::to_string(v); };
  if (const auto* r = reply.get_if<Reply::ProgramData>()) {
    std::string out = name + "([";
    for (std::size_t i = 0; i < r->data.size(); ++i) {
      if (i > 0) out += ", ";
      out += n(r->data[i]);
    }
    return out + "])";
  }
  // Replies with a single value print as CoreTemperature(36.5); those with several name their
  // fields in braces.
  const auto one = [&](const std::string& value) { return name + "(" + value + ")"; };
  if (const auto* r = reply.get_if<Reply::CoreTemperature>()) return one(float_text(r->value));
  if (const auto* r = reply.get_if<Reply::BoardTemperature>()) return one(float_text(r->value));
  if (const auto* r = reply.get_if<Reply::HwVersion>()) return one(n(r->value));
  if (const auto* r = reply.get_if<Reply::PanelButtonDown>()) return one(n(r->value));
  if (const auto* r = reply.get_if<Reply::PanelAnalogChange>()) {
    return name + " { index: " + n(r->index) + ", value: " + n(r->value) + " }";
  }
  if (const auto* r = reply.get_if<Reply::ReadCalibration>()) {
    return name + " { voice: " + n(r->voice) + ", part: " + n(r->part) + ", index: " + n(r->index) +
           ", coeff: " + join_floats(r->coeff) + " }";
  }
  if (const auto* r = reply.get_if<Reply::ReadZero>()) {
    return name + " { voice: " + n(r->voice) + ", part: " + n(r->part) +
           ", zero: " + float_text(r->zero) + " }";
  }
  // An alternative without a branch above would also end here and print its name without its
  // values.
  return name;  // Ack
}

std::string float_text(float value) {
  // NaN and infinity must be dealt with before place_digits, which expects digits and an exponent.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const float magnitude = std::fabs(value);
  // Zero is excluded because its magnitude is below 1e-4 and it would print as 0e0. The lower
  // bound itself stays in plain form, 0.0001, while 1e16 already takes the exponent form.
  return place_digits(value, value != 0.0f && (magnitude < 1e-4f || magnitude >= 1e16f));
}

}  // namespace ql::core
