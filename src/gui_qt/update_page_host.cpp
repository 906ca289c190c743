#include "gui_qt/update_page_host.hpp"

#include <QQmlComponent>
#include <QQmlEngine>

#include "common/log.hpp"

namespace pondrel::gui_qt {

namespace {

const log::Logger kUpdatePageLog("pondrel::gui_app");

constexpr const char* kSlotName = "update_page_slot";
constexpr const char* kPageUrl = "qrc:/Pondrel/Ui/UpdatePage.qml";

double device_scale(const QQuickWindow* window) {
  return window != nullptr ? std::max(window->effectiveDevicePixelRatio(), 1.0) : 1.0;
}

// The page item and its channel are the UI thread's objects; both go with
// deleteLater, so a call the page is still making when it closes finds its
// channel closed, not gone.
class UpdatePage final : public gui::UpdateWebView {
 public:
  UpdatePage(QQuickItem* slot, QQuickItem* page, UpdatePageChannel* channel, double scale)
      : slot_(slot), page_(page), channel_(channel), scale_(scale) {}
  ~UpdatePage() override {
    channel_->close();
    if (page_) {
      page_->setVisible(false);
      page_->setParentItem(nullptr);
      page_->deleteLater();
    }
    channel_->deleteLater();
    if (slot_) slot_->setVisible(false);
  }

  Result<void> set_bounds(const gui::PhysicalRect& r) override {
    if (!slot_) return fail(ErrorKind::Other, "the update page is gone");
    slot_->setX(r.x / scale_);
    slot_->setY(r.y / scale_);
    slot_->setWidth(r.width / scale_);
    slot_->setHeight(r.height / scale_);
    return {};
  }
  void set_visible(bool visible) override {
    if (slot_) slot_->setVisible(visible);
  }

 private:
  QPointer<QQuickItem> slot_;
  QPointer<QQuickItem> page_;
  UpdatePageChannel* channel_;
  double scale_;
};

}  // namespace

void UpdatePageChannel::message(const QString& body) {
  if (!closed_ && request_.on_script_message) request_.on_script_message(body.toStdString());
}

void UpdatePageChannel::loaded(const QString& url) {
  if (closed_) return;
  kUpdatePageLog.info("[gui:app] update page loaded url={}", url.toStdString());
  if (request_.on_page_loaded) request_.on_page_loaded();
}

bool UpdatePageChannel::allow(const QString& url) {
  return !closed_ && request_.allow_navigation && request_.allow_navigation(url.toStdString());
}

void UpdatePageChannel::title(const QString& text) {
  if (!closed_ && !text.isEmpty()) kUpdatePageLog.info("[gui:app] update page title={}", text.toStdString());
}

QQuickItem* UpdatePageHost::content() const {
  return window_ ? window_->findChild<QQuickItem*>("content") : nullptr;
}

gui::WindowMetrics UpdatePageHost::window_metrics() const {
  // The page lies in the content below the in-window menu bar, so the
  // content's size is the window's as the page's bounds measure it.
  const QQuickItem* c = content();
  if (c == nullptr) return {};
  const double scale = device_scale(window_);
  return {c->width() * scale, c->height() * scale, scale};
}

Result<std::unique_ptr<gui::UpdateWebView>> UpdatePageHost::create(gui::UpdateWebViewRequest request) {
  QQuickItem* slot = window_ ? window_->findChild<QQuickItem*>(kSlotName) : nullptr;
  QQmlEngine* engine = slot != nullptr ? qmlEngine(slot) : nullptr;
  if (engine == nullptr) return fail(ErrorKind::Other, "the main window has no update page slot");
  const QString url = QString::fromStdString(request.url);
  const QString script = QString::fromStdString(request.document_start_script);
  auto* channel = new UpdatePageChannel(std::move(request));
  QQmlComponent component(engine, QUrl(QString::fromUtf8(kPageUrl)));
  QObject* made = component.createWithInitialProperties(
      {{"channel", QVariant::fromValue<QObject*>(channel)}, {"page_url", url}, {"start_script", script}},
      qmlContext(slot));
  auto* page = qobject_cast<QQuickItem*>(made);
  if (page == nullptr) {
    delete made;
    delete channel;
    return fail(ErrorKind::Other, "the update page could not be made: " + component.errorString().trimmed().toStdString());
  }
  QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
  slot->setVisible(false);
  page->setParentItem(slot);
  return std::unique_ptr<gui::UpdateWebView>(
      std::make_unique<UpdatePage>(slot, page, channel, device_scale(window_)));
}

}  // namespace pondrel::gui_qt
