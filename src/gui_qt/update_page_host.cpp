#include "gui_qt/update_page_host.hpp"

#include <QQmlProperty>

#include "common/log.hpp"

namespace pondrel::gui_qt {

namespace {

const log::Logger kUpdatePageLog("pondrel::gui_app");

constexpr const char* kSlotName = "update_page_slot";

double device_scale(const QQuickWindow* window) {
  return window != nullptr ? std::max(window->effectiveDevicePixelRatio(), 1.0) : 1.0;
}

class UpdatePage final : public gui::UpdateWebView {
 public:
  UpdatePage(QQuickItem* slot, std::unique_ptr<UpdatePageChannel> channel, double scale)
      : slot_(slot), channel_(std::move(channel)), scale_(scale) {}
  ~UpdatePage() override {
    channel_->close();
    if (slot_ && slot_->property("channel").value<QObject*>() == channel_.get()) {
      slot_->setProperty("active", false);
      slot_->setVisible(false);
      slot_->setProperty("channel", QVariant::fromValue<QObject*>(nullptr));
    }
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
  std::unique_ptr<UpdatePageChannel> channel_;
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
  if (slot == nullptr) return fail(ErrorKind::Other, "the main window has no update page slot");
  const QString url = QString::fromStdString(request.url);
  const QString script = QString::fromStdString(request.document_start_script);
  auto channel = std::make_unique<UpdatePageChannel>(std::move(request));
  // A page left loaded is replaced, not reused: its channel belongs to an
  // offer that is over.
  slot->setProperty("active", false);
  slot->setProperty("channel", QVariant::fromValue<QObject*>(channel.get()));
  slot->setProperty("page_url", url);
  slot->setProperty("start_script", script);
  slot->setVisible(false);
  slot->setProperty("active", true);
  if (slot->property("item").value<QObject*>() == nullptr) {
    slot->setProperty("active", false);
    slot->setProperty("channel", QVariant::fromValue<QObject*>(nullptr));
    return fail(ErrorKind::Other, "the update page could not be loaded (is the web engine installed?)");
  }
  auto page = std::make_unique<UpdatePage>(slot, std::move(channel), device_scale(window_));
  return std::unique_ptr<gui::UpdateWebView>(std::move(page));
}

}  // namespace pondrel::gui_qt
