#pragma once
// The small windows built from their compiled QML around a main-window
// bridge that holds a language's texts, with the logic that fills them
// (no screens and no loop: opening fills a window but places nothing), and
// helpers that read named elements and probe drawn colours. Every QML
// warning the windows' engine gives fails the test that hosted them.
#include <QFontMetricsF>
#include <QImage>

#include "gui/language.hpp"
#include "gui_qt/dialog_wiring.hpp"
#include "gui_qt/qt_host.hpp"

namespace pondrel::gui_qt::testing {

struct DialogHost {
  explicit DialogHost(config::UiLanguage language = config::UiLanguage::English) {
    ensure_app();
    engine = std::make_unique<QQmlEngine>();
    warnings = std::make_unique<QmlWarnings>(*engine);
    main = std::make_unique<MainWindowBridge>();
    main->set_language_options(gui::language_options());
    main->set_language_index(gui::language_selector_index(language));
    gui::apply_language(*main, language);
    auto built = build_dialog_windows(*engine);
    if (!built) {
      ADD_FAILURE() << built.error().text;
      return;
    }
    windows = std::move(*built);
    gui::ChildWindowsDeps deps;
    deps.main_view = main.get();
    for (std::size_t i = 0; i < gui::kDialogCount; ++i) deps.dialogs[i] = windows->bridges[i].get();
    children = gui::ChildWindows::create(std::move(deps));
  }
  ~DialogHost() {
    children.reset();
    windows.reset();
    settle();
    expect_no_qml_warnings(*warnings);
  }
  DialogHost(const DialogHost&) = delete;
  DialogHost& operator=(const DialogHost&) = delete;

  QQuickWindow* window(gui::Dialog d) const { return windows->bridge(d).window(); }
  // Shows the window at its current size and lets it settle.
  QQuickWindow* show(gui::Dialog d) const {
    window(d)->show();
    settle();
    return window(d);
  }
  QQuickItem* item(gui::Dialog d, const char* name) const {
    QList<QQuickItem*> found;
    collect_named(window(d)->contentItem(), QString::fromLatin1(name), found);
    if (found.isEmpty()) {
      ADD_FAILURE() << "no element named " << name;
      return nullptr;
    }
    return found.front();
  }
  int count(gui::Dialog d, const char* name) const {
    QList<QQuickItem*> found;
    collect_named(window(d)->contentItem(), QString::fromLatin1(name), found);
    return static_cast<int>(found.size());
  }
  QRectF rect(gui::Dialog d, const char* name) const {
    auto* i = item(d, name);
    if (!i) return {};
    return QRectF(i->mapToScene(QPointF(0, 0)), QSizeF(i->width(), i->height()));
  }
  QColor pixel(gui::Dialog d, QPointF at) const {
    const QImage image = window(d)->grabWindow();
    return image.pixelColor(at.toPoint());
  }
  void click(gui::Dialog d, const char* name) const {
    QTest::mouseClick(window(d), Qt::LeftButton, {}, rect(d, name).center().toPoint());
    settle();
  }

  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QmlWarnings> warnings;
  std::unique_ptr<MainWindowBridge> main;
  std::unique_ptr<DialogWindows> windows;
  std::shared_ptr<gui::ChildWindows> children;
};

}  // namespace pondrel::gui_qt::testing
