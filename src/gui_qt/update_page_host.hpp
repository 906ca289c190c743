#pragma once
// The embedded update page in the main window: the logic's web view host,
// made of the window's update page slot (a Loader of the web engine view).
// The web engine is loaded only when a page is created.
//
// A caller may rely on: at most one page lives at a time (a new one
// replaces the old); a page's callbacks run on the UI thread and never
// after its UpdateWebView is gone; destroying the UpdateWebView unloads the
// page. create fails when the window has no update page slot or the page
// cannot be loaded (the web engine is missing).
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "gui/update_webview.hpp"

namespace pondrel::gui_qt {

// What the page's QML calls; it forwards to the request's callbacks until
// the page is closed.
class UpdatePageChannel final : public QObject {
  Q_OBJECT
 public:
  explicit UpdatePageChannel(gui::UpdateWebViewRequest request) : request_(std::move(request)) {}
  void close() { closed_ = true; }

  Q_INVOKABLE void message(const QString& body);
  Q_INVOKABLE void loaded(const QString& url);
  Q_INVOKABLE bool allow(const QString& url);
  Q_INVOKABLE void title(const QString& text);

 private:
  gui::UpdateWebViewRequest request_;
  bool closed_ = false;
};

class UpdatePageHost final : public gui::UpdateWebViewHost {
 public:
  explicit UpdatePageHost(QQuickWindow* window) : window_(window) {}
  gui::WindowMetrics window_metrics() const override;
  Result<std::unique_ptr<gui::UpdateWebView>> create(gui::UpdateWebViewRequest request) override;

 private:
  QQuickItem* content() const;
  QPointer<QQuickWindow> window_;
};

}  // namespace pondrel::gui_qt
