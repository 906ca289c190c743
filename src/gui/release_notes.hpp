#pragma once
// Release notes of an update offer, from the manifest's small HTML subset
// (links, line breaks, a few entities, other tags dropped) to the two forms
// the main window shows: plain text, and Markdown for the styled text. The
// Markdown holds no raw HTML and no link or image that is not plain https,
// whatever the manifest sent; the window's link action checks again.
#include <string>
#include <string_view>

namespace pondrel::gui {

// <a href="...">text</a> becomes [text](...), the text's own tags removed;
// a tag without a usable href stays as it is.
std::string html_links_to_markdown(std::string_view text);

// <br...> becomes a line feed, other tags go, a stray ">" goes, and the
// entities &nbsp; &amp; &lt; &gt; &quot; &#39; are decoded in one pass, so
// "&amp;lt;" reads "&lt;" and never turns into markup.
std::string sanitize_html_text(std::string_view text);

// Sanitised notes as Markdown for the toolkit: HTML-significant characters
// escaped, images dropped, links kept only with an https target (else just
// their text).
std::string styled_notes_markdown(std::string_view sanitized);

// An absolute https URL with a host and nothing that could end or split it
// (no white space or control characters, no angle brackets or quotes).
bool is_https_url(std::string_view text);

}  // namespace pondrel::gui
