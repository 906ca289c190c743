#include "gui/release_notes.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/text.hpp"

namespace pondrel::gui {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of needle in text at or after from, ASCII letters in any case.
std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The href value inside one tag; empty when there is none.
std::string_view href_value(std::string_view tag) {
  std::size_t at = find_nocase(tag, "href", 0);
  if (at == std::string_view::npos) return {};
  std::size_t eq = tag.find('=', at + 4);
  if (eq == std::string_view::npos) return {};
  std::size_t i = eq + 1;
  while (i < tag.size() && is_space(tag[i])) ++i;
  if (i >= tag.size()) return {};
  std::string_view value;
  if (tag[i] == '"' || tag[i] == '\'') {
    std::size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos) return {};
    value = tag.substr(i + 1, close - i - 1);
  } else {
    std::size_t end = i;
    while (end < tag.size() && !is_space(tag[end]) && tag[end] != '>') ++end;
    value = tag.substr(i, end - i);
  }
  return trim_white_space(value);
}

std::string strip_tags(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      std::size_t close = text.find('>', i);
      if (close == std::string_view::npos) {
        out.append(text.substr(i));
        break;
      }
      i = close + 1;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities = {{
    {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
}};

std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool decoded = false;
    if (text[i] == '&') {
      for (const auto& [entity, replacement] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out.append(replacement);
          i += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out.push_back(text[i++]);
  }
  return out;
}

// Backslash escapes for what would otherwise start raw HTML, an entity, a
// reference link or an escape of the author's.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == '<' || c == '>' || c == '&' || c == '[' || c == ']') out.push_back('\\');
    out.push_back(c);
  }
}

struct InlineLink {
  std::string_view text;
  std::string_view target;
  std::size_t end = 0;  // just after the closing parenthesis
};

// Where "[text](target)" links may stand in one text, worked out in one pass
// so that finding the link at each "[" does not scan the rest of the notes
// again: notes of many brackets or parentheses would otherwise cost the
// square of their length.
class LinkIndex {
 public:
  explicit LinkIndex(std::string_view s) : s_(s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '[' || s[i] == ']') brackets_.push_back(i);
      if (s[i] == ']' && i + 1 < s.size() && s[i + 1] == '(') mids_.push_back(i);
    }
    // A target starting at p ends at the first ")" where the parentheses
    // since p balance: the first ")" met while the running depth equals
    // the depth at p. Targets still open wait on a stack, deepest on top.
    struct Open {
      std::size_t start;
      long depth;
    };
    std::vector<Open> open;
    auto next_mid = mids_.begin();
    long depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      for (; next_mid != mids_.end() && *next_mid + 2 <= i; ++next_mid)
        if (*next_mid + 2 == i) open.push_back({i, depth});
      if (s[i] == '(') {
        ++depth;
      } else if (s[i] == ')') {
        for (; !open.empty() && open.back().depth == depth; open.pop_back()) target_ends_[open.back().start] = i;
        --depth;
      }
    }
  }

  // The link whose "[" is at open: its text holds no brackets, and its
  // target ends at the ")" that balances the "(" (as Markdown reads it).
  std::optional<InlineLink> at(std::size_t open) const {
    const auto mid = std::lower_bound(mids_.begin(), mids_.end(), open + 1);
    if (mid == mids_.end()) return std::nullopt;
    // The "]" at mid is a bracket itself: any other one before it is in the text.
    if (*std::lower_bound(brackets_.begin(), brackets_.end(), open + 1) != *mid) return std::nullopt;
    const auto end = target_ends_.find(*mid + 2);
    if (end == target_ends_.end()) return std::nullopt;
    return InlineLink{s_.substr(open + 1, *mid - open - 1), s_.substr(*mid + 2, end->second - *mid - 2),
                      end->second + 1};
  }

 private:
  std::string_view s_;
  std::vector<std::size_t> brackets_;
  std::vector<std::size_t> mids_;  // each "]" followed by "("
  std::unordered_map<std::size_t, std::size_t> target_ends_;
};

}  // namespace

std::string html_links_to_markdown(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    std::size_t open = find_nocase(text, "<a", i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      return out;
    }
    out.append(text.substr(i, open - i));
    std::size_t tag_end = text.find('>', open);
    if (tag_end == std::string_view::npos) {
      out.append(text.substr(open));
      return out;
    }
    std::string_view tag = text.substr(open, tag_end - open + 1);
    std::string_view href = href_value(tag.substr(0, tag.size() - 1));
    if (href.empty()) {
      out.append(tag);
      i = tag_end + 1;
      continue;
    }
    std::size_t close = find_nocase(text, "</a>", tag_end + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      return out;
    }
    out += '[';
    out += strip_tags(text.substr(tag_end + 1, close - tag_end - 1));
    out += "](";
    out += href;
    out += ')';
    i = close + 4;
  }
}

std::string sanitize_html_text(std::string_view text) {
  std::string breaks;
  std::size_t i = 0;
  for (;;) {
    std::size_t br = find_nocase(text, "<br", i);
    if (br == std::string_view::npos) {
      breaks.append(text.substr(i));
      break;
    }
    std::size_t close = text.find('>', br);
    if (close == std::string_view::npos) {
      breaks.append(text.substr(i));
      break;
    }
    breaks.append(text.substr(i, br - i));
    breaks.push_back('\n');
    i = close + 1;
  }
  std::string untagged;
  // Once no ">" is left, no later "<" opens a tag: not looked for again.
  bool closes_left = true;
  for (std::size_t k = 0; k < breaks.size();) {
    if (breaks[k] == '<' && closes_left) {
      std::size_t close = breaks.find('>', k);
      if (close != std::string::npos) {
        k = close + 1;
        continue;
      }
      closes_left = false;
    } else if (breaks[k] == '>') {
      ++k;
      continue;
    }
    untagged.push_back(breaks[k++]);
  }
  return decode_entities(untagged);
}

std::string styled_notes_markdown(std::string_view s) {
  const LinkIndex links(s);
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '!' && i + 1 < s.size() && s[i + 1] == '[') {
      if (auto image = links.at(i + 1)) {
        i = image->end;  // an image would be fetched or shown from anywhere
        continue;
      }
    }
    if (s[i] == '[') {
      if (auto link = links.at(i)) {
        std::string_view target = trim_white_space(link->target);
        if (is_https_url(target) && target.find_first_of("()\\") == std::string_view::npos) {
          out += '[';
          append_escaped(out, link->text);
          out += "](";
          out += target;
          out += ')';
        } else {
          append_escaped(out, link->text);
        }
        i = link->end;
        continue;
      }
    }
    append_escaped(out, s.substr(i, 1));
    ++i;
  }
  return out;
}

bool is_https_url(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (text.size() <= kScheme.size() || find_nocase(text, kScheme, 0) != 0) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`') return false;
  std::string_view rest = text.substr(kScheme.size());
  std::size_t host_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, host_end);
  return !authority.empty() && authority.front() != ':';
}

}  // namespace pondrel::gui
