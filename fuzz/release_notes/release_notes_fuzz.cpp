// libFuzzer target: an update offer's notes, as the main window turns the
// manifest's text into plain text and into Markdown. Whatever the notes,
// the Markdown holds no raw HTML, entity or escape that was not ours (every
// "<", ">", "&" and "\" comes escaped), and every link left in it is a
// plain https link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui/release_notes.hpp"

namespace {
using namespace pondrel::gui;

void check_markdown(std::string_view md) {
  for (std::size_t i = 0; i < md.size(); ++i) {
    const char c = md[i];
    if (c == '\\') {
      ++i;  // an escape of ours, and the character it escapes
      continue;
    }
    if (c == '<' || c == '>' || c == '&' || c == ']') std::abort();
    if (c != '[') continue;
    // A link we kept: [escaped text](https target)
    std::size_t k = i + 1;
    while (k < md.size() && md[k] != ']') k += md[k] == '\\' ? 2 : 1;
    if (k + 1 >= md.size() || md[k + 1] != '(') std::abort();
    const auto close = md.find(')', k + 2);
    if (close == std::string_view::npos || !is_https_url(md.substr(k + 2, close - k - 2))) std::abort();
    i = close;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string plain = sanitize_html_text(html_links_to_markdown(text));
  check_markdown(styled_notes_markdown(plain));
  check_markdown(styled_notes_markdown(text));
  (void)is_https_url(text);
  return 0;
}
