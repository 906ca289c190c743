#pragma once
// Release notes as the update panel and the update notice draw them: the
// logic hands the window Markdown (gui/release_notes.hpp), and the toolkit's
// own Markdown text paints every link in its application palette's blue,
// whatever link colour the text asks for. So the window reads the notes
// through `StyledNotes.rich_text(markdown)`, rich text made from the same
// Markdown with its links in the palette's accent.
//
// A caller may rely on: the result holds only what the Markdown says (raw
// HTML in it is not read as HTML), with no font of its own, so the text
// element's family and size apply; links keep their targets.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pondrel::ui {

class StyledNotes final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  Q_INVOKABLE QString rich_text(const QString& markdown) const;
};

}  // namespace pondrel::ui
