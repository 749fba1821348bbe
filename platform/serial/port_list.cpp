/*
 * Asks libserialport for its port list, copies each entry into a SerialPortInfo with strings of
 * its own, and frees the library's list before returning.
 */
#include "platform/serial/port_list.h"

#include <libserialport.h>

#include <memory>

namespace ql::platform {
namespace {

struct PortListFree {
  void operator()(sp_port** list) const { sp_free_port_list(list); }
};

std::string last_lister_error() {
  char* message = sp_last_error_message();
  // Copied before the library's message is freed; without a message a fixed sentence stands in.
  std::string text = message ? message : "the port list could not be read";
  sp_free_error_message(message);
  return text;
}

SerialPortInfo describe(const sp_port* port) {
  SerialPortInfo info;
  const char* name = sp_get_port_name(port);
  info.name = name ? name : "";
  switch (sp_get_port_transport(port)) {
    case SP_TRANSPORT_USB: info.transport = SerialTransport::Usb; break;
    case SP_TRANSPORT_BLUETOOTH: info.transport = SerialTransport::Bluetooth; break;
    default: info.transport = SerialTransport::Native; break;
  }
  if (info.transport != SerialTransport::Usb) return info;
  int vid = 0;
  int pid = 0;
  // If the ids cannot be read, both stay absent instead of showing as 0.
  if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) {
    info.usb_vid = static_cast<std::uint16_t>(vid);
    info.usb_pid = static_cast<std::uint16_t>(pid);
  }
  if (const char* serial = sp_get_port_usb_serial(port)) info.usb_serial = serial;
  return info;
}

}  // namespace

Result<std::vector<SerialPortInfo>, SerialError> list_serial_ports() {
  sp_port** raw = nullptr;
  if (sp_list_ports(&raw) != SP_OK) {
    return fail(SerialError{SerialErrorKind::Other, last_lister_error()});
  }
  // Frees the list on every way out, an exception from push_back included.
  std::unique_ptr<sp_port*, PortListFree> list(raw);
  std::vector<SerialPortInfo> ports;
  // A null pointer ends the list, so a system without ports gives an empty vector, not an error.
  for (sp_port** p = raw; *p != nullptr; ++p) ports.push_back(describe(*p));
  return ports;
}

}  // namespace ql::platform
