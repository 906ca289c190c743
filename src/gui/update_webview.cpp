#include "gui/update_webview.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gui/theme.hpp"

namespace pondrel::gui {

namespace {

// Colours of the palette the window draws with, written as CSS.
std::string css_hex(std::uint32_t rgb) { return fmt::format("#{:06x}", rgb); }
std::string css_rgba(std::uint32_t rgb, std::string_view alpha) {
  return fmt::format("rgba({},{},{},{})", rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff, alpha);
}

std::string button_style() {
  const std::string parts[] = {
      "position:fixed",
      "right:14px",
      "top:14px",
      "width:30px",
      "height:30px",
      "border:1px solid " + css_rgba(theme::text_faint, ".45"),
      "border-radius:8px",
      "background:" + css_rgba(theme::surface_soft, ".92"),
      "color:" + css_hex(theme::text_secondary),
      "font:600 18px/28px system-ui,-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif",
      "z-index:2147483647",
      "padding:0",
      "box-shadow:0 4px 14px " + css_rgba(theme::heading, ".12"),
      "cursor:default",
  };
  return fmt::format("{}", fmt::join(parts, ";"));
}

}  // namespace

std::string close_button_script() {
  // The observer re-adds the button only when it is missing or no longer
  // the root's last child, so its own insertion does not wake it forever.
  return fmt::format(R"JS((function () {{
  var id = "{id}";
  function place() {{
    var root = document.documentElement;
    if (!root) return;
    var old = document.getElementById(id);
    if (old && old.parentNode === root && root.lastElementChild === old) return;
    if (old) old.remove();
    var b = document.createElement("button");
    b.id = id;
    b.type = "button";
    b.textContent = "\u00d7";
    b.setAttribute("aria-label", "Close update");
    b.setAttribute("style", "{style}");
    b.addEventListener("mouseenter", function () {{ b.style.background = "{hover}"; }});
    b.addEventListener("mouseleave", function () {{ b.style.background = "{idle}"; }});
    b.addEventListener("click", function (e) {{
      e.preventDefault();
      e.stopPropagation();
      if (window.ipc && window.ipc.postMessage) window.ipc.postMessage("{message}");
    }}, true);
    root.appendChild(b);
  }}
  function start() {{
    place();
    var root = document.documentElement;
    if (root) new MutationObserver(place).observe(root, {{ childList: true, subtree: true }});
  }}
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}})();)JS",
                     fmt::arg("id", kCloseButtonId), fmt::arg("style", button_style()),
                     fmt::arg("hover", css_hex(theme::surface)),
                     fmt::arg("idle", css_rgba(theme::surface_soft, ".92")), fmt::arg("message", kCloseUpdateMessage));
}

std::string close_button_removal_script() {
  return fmt::format(R"JS((function () {{
  function drop() {{
    var old = document.getElementById("{id}");
    if (old) old.remove();
  }}
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", drop);
  else drop();
}})();)JS",
                     fmt::arg("id", kCloseButtonId));
}

}  // namespace pondrel::gui
