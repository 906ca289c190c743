#include "gui/line_breaks.hpp"

#include <optional>
#include <vector>

#include "common/utf8.hpp"

namespace pondrel::gui {
namespace {

enum class Kind {
  Hiragana,  // particles and endings: a phrase ends after them
  Katakana,  // words written in katakana, the prolonged sound mark
  Kanji,     // word stems
  Closing,   // Japanese punctuation that ends a clause: 、。？！」）
  Opening,   // Japanese opening brackets: 「（
  Space,
  Other,  // Latin letters, digits, ASCII punctuation, what is not UTF-8
};

Kind kind_of(std::optional<char32_t> c) {
  if (!c) return Kind::Other;
  const char32_t u = *c;
  if (u == U' ' || u == U'\u3000') return Kind::Space;
  if (u >= 0x3041 && u <= 0x309F) return Kind::Hiragana;
  if ((u >= 0x30A0 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF) || (u >= 0xFF66 && u <= 0xFF9F))
    return Kind::Katakana;
  if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || u == 0x3005 || u == 0x3006)
    return Kind::Kanji;
  switch (u) {
    case U'、': case U'。': case U'，': case U'．': case U'・': case U'：': case U'；': case U'？':
    case U'！': case U'」': case U'』': case U'）': case U'】': case U'〕': case U'〉': case U'》':
    case U'…':
      return Kind::Closing;
    case U'「': case U'『': case U'（': case U'【': case U'〔': case U'〈': case U'《':
      return Kind::Opening;
    default:
      return Kind::Other;
  }
}

bool japanese(Kind k) { return k != Kind::Space && k != Kind::Other; }

bool has_kana(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = next_utf8_unit(text, at);
    const Kind k = kind_of(unit.code_point);
    if (k == Kind::Hiragana || k == Kind::Katakana) return true;
    at += unit.length;
  }
  return false;
}

// Whether a line may end between a and b, as Japanese is set. Pairs that
// the general rules never break (inside a Latin word, before a space) are
// not asked about.
bool phrase_boundary(Kind a, Kind b) {
  if (b == Kind::Closing) return false;
  if (a == Kind::Opening) return false;
  if (a == Kind::Closing) return true;
  if (b == Kind::Opening) return true;
  // A particle after a space belongs to the word before it ("Pondrel を").
  if (a == Kind::Space) return b != Kind::Hiragana;
  return a == Kind::Hiragana && b != Kind::Hiragana;
}

}  // namespace

std::string keep_japanese_phrases(std::string_view text) {
  if (!has_kana(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::optional<Kind> before;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = next_utf8_unit(text, at);
    const Kind k = kind_of(unit.code_point);
    if (before && (japanese(*before) || japanese(k)) && k != Kind::Space && !phrase_boundary(*before, k))
      out += kWordJoiner;
    out.append(text.substr(at, unit.length));
    before = k;
    at += unit.length;
  }
  return out;
}

}  // namespace pondrel::gui
