// pondrel-screenshots OUT_DIR: draws the main window in every UI language
// (also with a machine's menu open) and in the states a user meets (no peers,
// a drag in progress, a transfer, a permission problem, an update on offer),
// and the small windows in every UI language, offscreen with the software
// renderer, as <window>-<name>.png files, so people can look at the GUI
// without a display. Any QML warning while drawing (a name the bridge lacks,
// a failed call) fails the run, and so does a label drawn too small to read
// (squeezed below 10 px to fit).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QUrl>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/display.hpp"
#include "gui/language.hpp"
#include "core_ipc/core_status.hpp"
#include "gui/status_refresh.hpp"
#include "gui/update_offer.hpp"
#include "gui/update_webview.hpp"
#include "gui_qt/cjk_font.hpp"
#include "gui_qt/dialog_wiring.hpp"
#include "gui_qt/label_sizes.hpp"
#include "gui_qt/main_window_bridge.hpp"
#include "gui_qt/main_window_qt.hpp"
#include "gui_qt/qml_warnings.hpp"
#include "gui_qt/render.hpp"
#include "gui_qt/update_page_host.hpp"
#include "screen_layout/model.hpp"

namespace {

using pondrel::config::UiLanguage;
using namespace pondrel::gui;
using Bridge = pondrel::gui_qt::MainWindowBridge;

// Reports what the engine warned about; false when it warned at all.
bool clean(const pondrel::gui_qt::QmlWarnings& warnings) {
  for (const QString& w : warnings.seen()) std::fprintf(stderr, "pondrel-screenshots: QML warning: %s\n", qPrintable(w));
  return warnings.seen().isEmpty();
}

constexpr const char* kLocalIp = "192.168.1.20";

// The window as the GUI starts it, before the first status arrives.
void fill_started(Bridge& bridge, UiLanguage language) {
  bridge.set_language_options(language_options());
  bridge.set_language_index(language_selector_index(language));
  bridge.set_text(MainText::version_text, "v1.0.9");
  bridge.set_string(MainString::configured_share_name, "studio");
  bridge.set_flag(MainFlag::run_at_login, true);
  apply_language(bridge, language);
  fit_label_widths(bridge);
}

// Every sample state is a status a core could report, written into the
// window by the status refresh's own writer, so the texts, their formats
// and the pairs that go together (the chip's state beside the sharing
// button's action) are the ones a user can meet.
void show_status(Bridge& bridge, UiLanguage language, const pondrel::core_ipc::CoreStatus& status) {
  write_main_window_status(bridge, status, true, kLocalIp, localized_texts(language));
}

// Reports the labels of a drawn window that cannot be read; false when
// there were any.
bool readable(QQuickWindow& window, const std::filesystem::path& file) {
  const auto labels = pondrel::gui_qt::unreadable_labels(*window.contentItem());
  if (labels.empty()) return true;
  std::fprintf(stderr, "pondrel-screenshots: %s: labels too small to read:\n%s", file.filename().c_str(),
               qPrintable(pondrel::gui_qt::describe(labels)));
  return false;
}

struct DialogShot {
  pondrel::gui::Dialog dialog;
  const char* name;
};
constexpr DialogShot kDialogShots[] = {
    {pondrel::gui::Dialog::Settings, "settings"},
    {pondrel::gui::Dialog::ManualConnect, "manual-connect"},
    {pondrel::gui::Dialog::CloseToTray, "close-to-tray"},
    {pondrel::gui::Dialog::MachineDetails, "machine-details"},
    {pondrel::gui::Dialog::RecentConnections, "recent-connections"},
    {pondrel::gui::Dialog::About, "about"},
};

// Screens that left the layout, made with the sample statuses below.
pondrel::screen_layout::ScreenLayout left_screens();

// Each small window as the logic fills it when it opens, beside a peer
// with a keyboard and two mice and three screens that left the layout.
int draw_dialogs(const std::filesystem::path& out, pondrel::gui_qt::MainWindowBridge& main, const char* code) {
  using namespace pondrel::gui;
  QQmlEngine engine;
  const pondrel::gui_qt::QmlWarnings warnings(engine);
  auto built = pondrel::gui_qt::build_dialog_windows(engine);
  if (!built) {
    std::fprintf(stderr, "pondrel-screenshots: %s\n", built.error().text.c_str());
    return 1;
  }
  auto& windows = **built;
  ChildWindowsDeps deps;
  deps.main_view = &main;
  for (std::size_t i = 0; i < kDialogCount; ++i) deps.dialogs[i] = windows.bridges[i].get();
  deps.website = "https://pondrel.app";
  auto children = ChildWindows::create(std::move(deps));

  main.set_string(MainString::configured_share_name, "");
  main.set_string(MainString::manual_address, "192.168.1.30");
  main.set_flag(MainFlag::stored_sharing_enabled, true);
  main.set_flag(MainFlag::machine_details_online, true);
  main.set_string(MainString::machine_details_key, "Peer(192.168.1.30:19877)");
  main.set_string(MainString::machine_details_device_id, "peer-1");
  main.set_string(MainString::machine_details_name_text, "Studio MacBook Pro");
  main.set_string(MainString::machine_details_address_text, "192.168.1.30:19877");
  main.set_input_device_rows({{"kb-1", "Keyboard", "Magic Keyboard with Touch ID", "Studio", "peer-1", true},
                              {"ms-1", "Mouse", "MX Master 3S", "Studio", "peer-1", false},
                              {"ms-2", "Mouse", "Magic Trackpad", "Studio", "peer-1", true}});
  children->open_settings_at_start_up();
  children->open_manual_connect();
  children->open_close_dialog();
  children->open_machine_details();
  children->open_about();
  windows.bridge(Dialog::RecentConnections)
      .set_recent_connections(recent_connection_rows(left_screens(), localized_texts(selected_language(main))));
  children->open_recent_connections();

  int status = 0;
  for (const auto& shot : kDialogShots) {
    QQuickWindow* window = windows.bridge(shot.dialog).window();
    const auto file = out / (std::string(shot.name) + "-" + code + ".png");
    if (auto done = pondrel::gui_qt::render_window_png(*window, file); !done) {
      std::fprintf(stderr, "pondrel-screenshots: %s\n", done.error().text.c_str());
      status = 1;
    } else {
      std::printf("%s\n", file.c_str());
    }
    if (!readable(*window, file)) status = 1;
    window->hide();
  }
  return clean(warnings) ? status : 1;
}

pondrel::screen_layout::ScreenNode screen(const char* peer, const char* device, std::string label, std::int32_t x,
                                          std::int32_t y, bool online) {
  pondrel::screen_layout::ScreenNode n;
  if (peer != nullptr) n.id = pondrel::screen_layout::ScreenNodeId::peer(*pondrel::SocketAddr::parse(peer));
  if (device != nullptr) n.device_id = device;
  n.label = std::move(label);
  n.online = online;
  n.enabled = online;
  n.x = x;
  n.y = y;
  n.width = 2560;
  n.height = 1440;
  n.scale_milli = 2000;
  return n;
}

// Three screens that left the layout, as the GUI lists them to restore:
// one online, and one whose address is longer than its row's line.
pondrel::screen_layout::ScreenLayout left_screens() {
  pondrel::screen_layout::ScreenLayout layout;
  layout.deleted = {screen("192.168.1.41:19877", "dev-d", "Office iMac", -2560, 0, false),
                    screen("192.168.1.52:19877", "dev-e", "Kitchen Mac mini", 0, -1080, true)};
  layout.deleted[1].width = 1920;
  layout.deleted[1].height = 1080;
  layout.recent = {screen("[fe80::1c2:3ff:fe4a:9]:19877", "dev-f", "Guest MacBook Air", 2560, 0, false)};
  return layout;
}

pondrel::core_ipc::CoreStatus core_status(bool sharing, std::vector<pondrel::screen_layout::ScreenNode> screens,
                                          std::uint64_t connected) {
  pondrel::core_ipc::CoreStatus s;
  s.sharing_enabled = sharing;
  s.input_ready = true;
  s.listen_port = 19877;
  s.connected_count = connected;
  s.layout.screens = std::move(screens);
  // This machine's screen takes part while sharing is on, as the core
  // keeps it (and the GUI shows it while the core has not yet confirmed).
  for (auto& n : s.layout.screens)
    if (n.id.is_local()) n.enabled = sharing;
  s.focus_device = "dev-local";
  return s;
}

// This machine beside a peer that is the source of the input, and two
// peers below them, one gone offline; sharing is on.
pondrel::core_ipc::CoreStatus peers_status() {
  auto s = core_status(true,
                       {screen("192.168.1.31:19877", "dev-a", "Design Laptop", -1280, 0, true),
                        screen(nullptr, "dev-local", "Studio Mac", 0, 0, true),
                        screen("192.168.1.44:19877", "dev-b", "Meeting Room Mini", -1280, 720, false),
                        screen("[fe80::1c2:3ff:fe4a:9]:19877", "dev-c", "Kitchen iMac", 0, 720, true)},
                       2);
  s.source_device = "dev-a";
  return s;
}

// A first start: no peer yet, and sharing not switched on.
void local_only(Bridge& bridge, UiLanguage language) {
  show_status(bridge, language, core_status(false, {screen(nullptr, "dev-local", "Studio Mac", 0, 0, true)}, 0));
}

void three_peers(Bridge& bridge, UiLanguage language) { show_status(bridge, language, peers_status()); }

void dragging(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  bridge.set_flag(MainFlag::tile_dragging, true);
  bridge.set_string(MainString::dragged_tile_key, "device:dev-c");
  bridge.set_length(MainLength::drag_offset_x, 40);
  bridge.set_length(MainLength::drag_offset_y, 80);
}

// A folder pasted from the design laptop, a quarter received.
void transferring(Bridge& bridge, UiLanguage language) {
  auto s = peers_status();
  s.transfer = pondrel::core_ipc::CoreTransferProgress{"photos.zip", 12u << 20, 48u << 20, true};
  show_status(bridge, language, s);
}

void permission_problem(Bridge& bridge, UiLanguage language) {
  auto s = peers_status();
  s.recent_events = {"Permission notice: Pondrel needs Accessibility to move the pointer on this Mac.",
                     "Permission notice: Input Monitoring is off, so keys typed here cannot be shared.",
                     "Firewall: incoming connections to TCP port 19877 are blocked."};
  show_status(bridge, language, s);
}

constexpr const char* kNotes =
    "**Pondrel 1.1.0** copies folders between Macs twice as fast and keeps the pointer "
    "on the right screen after sleep. [Release notes](https://pondrel.app/releases/1.1.0)";

void update_offered(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  bridge.set_string(MainString::release_notes, kNotes);
  bridge.set_flag(MainFlag::update_notice_pending, true);
  bridge.set_flag(MainFlag::update_panel_open, true);
}

// An offer that asks for its page: the page lies over the update panel.
void update_page_offered(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  bridge.set_flag(MainFlag::update_panel_open, true);
  bridge.set_length(MainLength::update_panel_height, 160);
  bridge.set_flag(MainFlag::update_window_open, true);
}

constexpr const char* kUpdatePage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Pondrel 1.1.0</title></head>"
    "<body style='margin:0;height:100vh;overflow:hidden;font-family:sans-serif;"
    "background:linear-gradient(120deg,#1e3a8a,#2863e6);color:#fff'>"
    "<div style='padding:22px 28px'><div style='font-size:22px;font-weight:700'>Pondrel 1.1.0 is here</div>"
    "<div style='font-size:14px;margin:8px 0 16px;opacity:.9'>Folders copy between Macs twice as fast, "
    "and the pointer stays on the right screen after sleep.</div>"
    "<span style='background:#fff;color:#1e3a8a;border-radius:8px;padding:8px 16px;font-weight:600'>"
    "Download</span></div></body></html>";

// The embedded page in the window, as an offer that asks for it shows it;
// false when the web engine could not show it in time.
std::unique_ptr<UpdateWebView> show_update_page(QQuickWindow& window, Bridge& bridge) {
  pondrel::gui_qt::UpdatePageHost host(&window);
  bool loaded = false;
  UpdateWebViewRequest request;
  request.url = QUrl(QString("data:text/html;charset=utf-8,") + QString::fromUtf8(QUrl::toPercentEncoding(kUpdatePage)))
                    .toString()
                    .toStdString();
  request.document_start_script = close_button_script();
  request.on_page_loaded = [&loaded] { loaded = true; };
  request.allow_navigation = [](const std::string& to) { return to.starts_with("data:text/html"); };
  auto made = host.create(std::move(request));
  if (!made) {
    std::fprintf(stderr, "pondrel-screenshots: %s\n", made.error().text.c_str());
    return nullptr;
  }
  window.show();
  const auto bounds = update_webview_bounds(host.window_metrics(), true, bridge.length(MainLength::update_panel_height));
  (void)(*made)->set_bounds(bounds.physical);
  QElapsedTimer waited;
  waited.start();
  while (!loaded && waited.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!loaded) {
    std::fprintf(stderr, "pondrel-screenshots: the update page did not load\n");
    return nullptr;
  }
  (*made)->set_visible(true);
  // The page paints a few frames after it has loaded.
  waited.restart();
  while (waited.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return std::move(*made);
}

// A required update takes the chip for its message, as the offer sets it.
void update_required(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  bridge.set_string(MainString::release_notes, kNotes);
  bridge.set_flag(MainFlag::update_required, true);
  bridge.set_flag(MainFlag::update_notice_pending, true);
  set_status_message(bridge, std::string(localized_texts(language)[UiText::update_required_text]), false);
}

// Opens the Machines menu and the first remote machine's submenu in it, as
// a user's clicks do, so the drawn window shows that machine's entries;
// false when the menus were not found.
bool open_machine_menu(QQuickWindow& window) {
  QQuickItem* bar = nullptr;
  for (QQuickItem* item : window.contentItem()->childItems()) {
    if (item->objectName() == QLatin1String("context_menu_host")) bar = item;
  }
  if (bar == nullptr) {
    std::fprintf(stderr, "pondrel-screenshots: the window has no menu bar\n");
    return false;
  }
  QQmlExpression open(qmlContext(bar), bar, QStringLiteral(R"((function() {
    var machines = menus[3];
    machines.popup(itemAt(3), 0, height);
    for (var i = 0; i < machines.count; ++i) {
      var sub = machines.menuAt(i);
      if (sub && sub.row.remote) { machines.itemAt(i).triggered(); return true; }
    }
    return false;
  })())"));
  const bool opened = open.evaluate().toBool();
  if (open.hasError()) std::fprintf(stderr, "pondrel-screenshots: %s\n", qPrintable(open.error().toString()));
  // The menus open over a few passes of the event loop.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return opened && !open.hasError();
}

struct Shot {
  UiLanguage language;
  const char* name;
  void (*state)(Bridge&, UiLanguage);
};
constexpr Shot kShots[] = {
    {UiLanguage::English, "en", three_peers},
    {UiLanguage::SimplifiedChinese, "zh-hans", three_peers},
    {UiLanguage::Japanese, "ja", three_peers},
    {UiLanguage::TraditionalChinese, "zh-hant", three_peers},
    {UiLanguage::French, "fr", three_peers},
    {UiLanguage::German, "de", three_peers},
    {UiLanguage::English, "no-peers", local_only},
    {UiLanguage::English, "drag", dragging},
    {UiLanguage::English, "transfer", transferring},
    {UiLanguage::German, "transfer-de", transferring},
    {UiLanguage::English, "permission", permission_problem},
    {UiLanguage::Japanese, "permission-ja", permission_problem},
    {UiLanguage::English, "update", update_offered},
    {UiLanguage::English, "update-page", update_page_offered},
    {UiLanguage::French, "update-required-fr", update_required},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pondrel-screenshots OUT_DIR\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // The embedded update page's engine shares the window's graphics context.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QGuiApplication app(argc, argv);
  pondrel::gui_qt::register_cjk_fallback_font();
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  int status = 0;
  for (const auto& shot : kShots) {
    QQmlEngine engine;
    const pondrel::gui_qt::QmlWarnings warnings(engine);
    Bridge bridge;
    fill_started(bridge, shot.language);
    shot.state(bridge, shot.language);
    auto window = pondrel::gui_qt::create_main_window(engine, bridge);
    if (!window) {
      std::fprintf(stderr, "pondrel-screenshots: %s\n", window.error().text.c_str());
      return 1;
    }
    const auto file = out / (std::string("main-window-") + shot.name + ".png");
    std::unique_ptr<UpdateWebView> page;
    if (shot.state == update_page_offered && !(page = show_update_page(**window, bridge))) {
      status = 1;
      delete *window;
      continue;
    }
    if (auto done = pondrel::gui_qt::render_window_png(**window, file); !done) {
      std::fprintf(stderr, "pondrel-screenshots: %s\n", done.error().text.c_str());
      status = 1;
    } else {
      std::printf("%s\n", file.c_str());
    }
    if (!readable(**window, file)) status = 1;
    // A machine's menu once per language, beside the plain main window.
    if (shot.state == three_peers) {
      const auto menu_file = out / (std::string("main-window-machine-menu-") + shot.name + ".png");
      if (!open_machine_menu(**window)) {
        std::fprintf(stderr, "pondrel-screenshots: the machine menu did not open\n");
        status = 1;
      } else if (auto done = pondrel::gui_qt::render_window_png(**window, menu_file); !done) {
        std::fprintf(stderr, "pondrel-screenshots: %s\n", done.error().text.c_str());
        status = 1;
      } else {
        std::printf("%s\n", menu_file.c_str());
      }
    }
    page.reset();
    delete *window;
    if (!clean(warnings)) status = 1;
    // The small windows once per language, beside the plain main window.
    if (shot.state == three_peers && draw_dialogs(out, bridge, shot.name) != 0) status = 1;
  }
  return status;
}
