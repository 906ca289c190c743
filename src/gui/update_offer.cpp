#include "gui/update_offer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "common/log.hpp"
#include "common/text.hpp"
#include "gui/actions.hpp"
#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui/release_notes.hpp"
#include "gui/ui_texts.hpp"
#include "updater/update_state.hpp"

namespace pondrel::gui {

namespace {

const log::Logger kUpdateOfferLog("pondrel::gui_app");

std::atomic<std::uint64_t> next_webview_id{0};

std::int32_t to_physical(double logical, double scale) {
  double v = std::round(logical * scale);  // half away from zero
  v = std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(v);
}

double logical_height(const WindowMetrics& w) {
  double scale = std::max(w.scale, 1.0);
  return std::max(w.height_px / scale, 1.0);
}

}  // namespace

double fitted_panel_height(double height, const WindowMetrics& window) {
  double room = std::max(logical_height(window) - kUpdateViewTop - kUpdateViewBottomMargin, 1.0);
  return std::clamp(height, 1.0, room);
}

UpdateViewBounds update_webview_bounds(const WindowMetrics& window, bool panel_open, double panel_height) {
  double scale = std::max(window.scale, 1.0);
  double w = std::max(window.width_px / scale, 1.0);
  double h = logical_height(window);
  LogicalRect l;
  l.x = kUpdateViewLeft;
  l.y = kUpdateViewTop;
  l.width = std::max(w - kUpdateViewLeft - kUpdateViewRightMargin, 1.0);
  l.height = panel_open ? fitted_panel_height(panel_height, window)
                        : std::max(h - kUpdateViewTop - kUpdateViewBottomMargin, 1.0);
  PhysicalRect p{to_physical(l.x, scale), to_physical(l.y, scale), to_physical(l.width, scale),
                 to_physical(l.height, scale)};
  return {l, p};
}

std::shared_ptr<UpdateOffer> UpdateOffer::create(UpdateOfferDeps deps) {
  return std::shared_ptr<UpdateOffer>(new UpdateOffer(std::move(deps)));
}

UpdateOffer::UpdateOffer(UpdateOfferDeps deps) : deps_(std::move(deps)) {
  if (!deps_.open_url) deps_.open_url = open_external_url;
}

void UpdateOffer::show(const UpdateInfo& info) {
  MainWindowView& view = *deps_.view;
  deps_.state->lock()->pending_update = info;
  show_main_window(view, *deps_.state, *deps_.tray, *deps_.loop);
  reset();

  double height = kDefaultUpdatePanelHeight;
  if (!info.force && info.height) {
    // The manifest's height is fitted to the window: a page taller than the
    // window would push its own close button out of reach.
    WindowMetrics window = deps_.webviews != nullptr ? deps_.webviews->window_metrics() : WindowMetrics{};
    height = deps_.webviews != nullptr ? fitted_panel_height(*info.height, window)
                                       : std::max<double>(*info.height, 1);
  }
  view.set_length(MainLength::update_panel_height, height);
  view.set_flag(MainFlag::update_required, info.force);
  view.set_flag(MainFlag::update_panel_open, !info.force);
  view.set_string(MainString::update_version, info.version);
  set_release_notes(info.message);
  view.set_string(MainString::update_url, info.url);

  bool created = false;
  std::string page(trim_white_space(info.url));
  if (info.use_browser && !page.empty()) {
    if (is_https_url(page)) created = create_webview(page, info.force);
    else kUpdateOfferLog.warn("[gui:app] update page is not an https address; showing the offer without it");
  }
  view.set_flag(MainFlag::update_window_open, created);
  view.set_flag(MainFlag::update_notice_pending, !created);
  if (info.force) {
    set_status_message(view, std::string(localized_texts(selected_language(view))[UiText::update_required_text]),
                       false);
  }
}

bool UpdateOffer::create_webview(const std::string& url, bool force) {
  if (deps_.webviews == nullptr) {
    kUpdateOfferLog.warn("[gui:app] failed to create system update WebView: {}", "no web view host");
    return false;
  }
  const std::uint64_t id = next_webview_id.fetch_add(1);
  std::weak_ptr<UpdateOffer> weak = weak_from_this();
  UiLoop* loop = deps_.loop;
  UpdateWebViewRequest request;
  request.url = url;
  request.bounds = update_webview_bounds(deps_.webviews->window_metrics(),
                                         deps_.view->flag(MainFlag::update_panel_open),
                                         deps_.view->length(MainLength::update_panel_height))
                       .physical;
  request.document_start_script = force ? close_button_removal_script() : close_button_script();
  request.on_script_message = [weak, loop, id, force](const std::string& body) {
    if (force || body != kCloseUpdateMessage) return;
    loop->post([weak, id] {
      auto self = weak.lock();
      if (self && self->slot_ && self->slot_->id == id) self->dismiss();
    });
  };
  request.on_page_loaded = [weak, loop, id] {
    loop->post([weak, id] {
      if (auto self = weak.lock()) self->page_loaded(id);
    });
  };
  // The manifest chose the first page; nothing it links to may take the
  // page off https.
  request.allow_navigation = [](const std::string& target) { return is_https_url(target); };

  auto made = deps_.webviews->create(std::move(request));
  if (!made) {
    kUpdateOfferLog.warn("[gui:app] failed to create system update WebView: {}", made.error().text);
    return false;
  }
  slot_ = Slot{std::move(*made), id, PhysicalRect{-1, -1, -1, -1}};
  resize_webview();
  return true;
}

void UpdateOffer::page_loaded(std::uint64_t id) {
  if (!slot_ || slot_->id != id) return;
  auto bounds = update_webview_bounds(deps_.webviews->window_metrics(),
                                      deps_.view->flag(MainFlag::update_panel_open),
                                      deps_.view->length(MainLength::update_panel_height));
  if (bounds.physical != slot_->applied) {
    if (auto r = slot_->view->set_bounds(bounds.physical); r) slot_->applied = bounds.physical;
    else kUpdateOfferLog.warn("[gui:app] failed to resize update WebView: {}", r.error().text);
  }
  slot_->view->set_visible(true);
  deps_.view->set_flag(MainFlag::update_window_open, true);
}

void UpdateOffer::resize_webview() {
  if (!slot_ || deps_.webviews == nullptr) return;
  auto bounds = update_webview_bounds(deps_.webviews->window_metrics(),
                                      deps_.view->flag(MainFlag::update_panel_open),
                                      deps_.view->length(MainLength::update_panel_height));
  if (bounds.physical == slot_->applied) return;
  if (auto r = slot_->view->set_bounds(bounds.physical); r) slot_->applied = bounds.physical;
  else kUpdateOfferLog.warn("[gui:app] failed to resize update WebView: {}", r.error().text);
}

void UpdateOffer::reset() {
  if (slot_) {
    std::optional<Slot> old = std::exchange(slot_, std::nullopt);
    old->view->set_visible(false);
  }
  MainWindowView& view = *deps_.view;
  view.set_string(MainString::update_version, "");
  view.set_string(MainString::update_url, "");
  view.set_string(MainString::update_notes_text, "");
  view.set_string(MainString::release_notes, "");
  view.set_flag(MainFlag::update_required, false);
  view.set_flag(MainFlag::update_panel_open, false);
  view.set_flag(MainFlag::update_notice_pending, false);
  view.set_flag(MainFlag::update_window_open, false);
  view.set_length(MainLength::update_panel_height, kDefaultUpdatePanelHeight);
}

void UpdateOffer::dismiss() {
  std::string version = deps_.view->string(MainString::update_version);
  if (!is_blank(version)) updater::remember_dismissed_version(deps_.state_file, std::string(trim_white_space(version)));
  deps_.state->lock()->pending_update.reset();
  reset();
}

void UpdateOffer::set_release_notes(const std::string& text) {
  std::string plain = sanitize_html_text(html_links_to_markdown(text));
  deps_.view->set_string(MainString::update_notes_text, plain);
  deps_.view->set_string(MainString::release_notes, styled_notes_markdown(plain));
}

void UpdateOffer::reapply_notes(const UpdateInfo& info, config::UiLanguage language) {
  std::string text = info.message;
  if (info.message_map) {
    std::string chosen = updater::localized_text_for(*info.message_map, language);
    if (!is_blank(chosen)) text = std::move(chosen);
  }
  set_release_notes(text);
}

void UpdateOffer::take_outcome(const updater::UpdateCheckOutcome& outcome, bool manual) {
  MainWindowView& view = *deps_.view;
  if (const auto* failed = std::get_if<updater::CheckFailed>(&outcome)) {
    kUpdateOfferLog.warn("[gui:app] update check failed: {}", failed->text);
    if (manual) {
      set_status_message(view, "Update check failed: " + failed->text, false);
    }
  } else if (std::holds_alternative<updater::NotNewer>(outcome)) {
    deps_.state->lock()->pending_update.reset();
    reset();
    if (manual) {
      set_status_message(view, std::string(updater::up_to_date_text(selected_language(view))), true);
    }
  } else if (const auto* available = std::get_if<updater::Available>(&outcome)) {
    show(available->info);
  }
}

void UpdateOffer::open_checked(const std::string& url) {
  if (!is_https_url(url)) {
    kUpdateOfferLog.warn("[gui:app] refused to open an update address that is not https");
    return;
  }
  deps_.open_url(url);
}

void UpdateOffer::open_update_page() {
  std::string url(trim_white_space(deps_.view->string(MainString::update_url)));
  if (!url.empty()) open_checked(url);
}

void UpdateOffer::open_notes_link(const std::string& target) {
  std::string url(trim_white_space(target));
  if (!url.empty()) open_checked(url);
}

void UpdateOffer::bind_callbacks(MainWindowCallbacks& callbacks) {
  std::weak_ptr<UpdateOffer> weak = weak_from_this();
  callbacks.update_prompt_dismissed = [weak] {
    if (auto self = weak.lock()) self->dismiss();
  };
  callbacks.open_update_link = [weak] {
    if (auto self = weak.lock()) self->open_update_page();
  };
  callbacks.open_link = [weak](const std::string& target) {
    if (auto self = weak.lock()) self->open_notes_link(target);
  };
}

void follow_window_with_update_page(const std::shared_ptr<UpdateOffer>& offer, UiLoop& loop) {
  loop.single_shot(std::chrono::milliseconds(100), [weak = std::weak_ptr<UpdateOffer>(offer), &loop] {
    if (auto self = weak.lock()) {
      self->resize_webview();
      follow_window_with_update_page(self, loop);
    }
  });
}

}  // namespace pondrel::gui
