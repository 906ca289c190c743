#pragma once
// The embedded update page in the main window: the logic's web view host.
// A page is a web engine view made into the window's update page slot when
// an offer asks for it, so the web engine is loaded then and not with the
// window. What the page posts through window.ipc.postMessage, its loads,
// its navigations and its title come back through its channel.
//
// A caller may rely on: all of it runs on the UI thread; a page's
// callbacks are never called after its UpdateWebView is gone; destroying
// the UpdateWebView takes the page away. create fails when the window has
// no update page slot or the page cannot be made (no web engine).
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <utility>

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
