#pragma once
// What a second GUI instance asks of the running one: one GuiCommand per
// file in ipc/gui_commands, written with the command-file procedure of
// ipc_files.hpp. The variant order is part of the file format.
#include <cstdint>
#include <string>
#include <variant>

namespace pondrel::core_ipc {

struct ShowMainWindow {
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
  bool operator==(const ShowMainWindow&) const = default;
};

// Decoded and ignored: nothing writes it any more, but files of older
// writers must still read (and be cleared) as commands.
struct OpenScreenHost {
  std::uint16_t port = 0;
  std::string host;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.port), v(self.host); }
  bool operator==(const OpenScreenHost&) const = default;
};

using GuiCommand = std::variant<ShowMainWindow, OpenScreenHost>;

}  // namespace pondrel::core_ipc
