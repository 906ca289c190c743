#include "styled_notes.hpp"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <utility>
#include <vector>

#include "gui/theme.hpp"

namespace pondrel::ui {

QString StyledNotes::rich_text(const QString& markdown) const {
  if (markdown.isEmpty()) return {};
  QTextDocument doc;
  doc.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) |
                                QTextDocument::MarkdownNoHTML);
  // The ranges first: recolouring while walking would split the fragments
  // the walk stands on.
  std::vector<std::pair<int, int>> links;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.isValid() && f.charFormat().isAnchor()) links.emplace_back(f.position(), f.position() + f.length());
    }
  }
  QTextCharFormat link_look;
  link_look.setForeground(QColor::fromRgb(gui::theme::accent));
  for (const auto& [from, to] : links) {
    QTextCursor c(&doc);
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.mergeCharFormat(link_look);
  }
  // A fragment's HTML carries no document-wide font, which would override
  // the text element's own.
  return QTextDocumentFragment(&doc).toHtml();
}

}  // namespace pondrel::ui
