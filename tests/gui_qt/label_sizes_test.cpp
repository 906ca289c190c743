// Labels stay readable: no text of any window, in any language, is
// squeezed below 10 px or cut to fit its box, and the measure that says so
// reports the texts that are.
#include <QQmlComponent>
#include <map>

#include "core_ipc/core_status.hpp"
#include "screen_layout/convert.hpp"
#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui/status_refresh.hpp"
#include "gui_qt/dialog_host.hpp"
#include "gui_qt/label_sizes.hpp"

namespace pondrel::gui_qt {
namespace {

using config::UiLanguage;
using gui::Dialog;
using gui::MainString;
using testing::settle;

constexpr UiLanguage kLanguages[] = {UiLanguage::English, UiLanguage::SimplifiedChinese, UiLanguage::Japanese,
                                     UiLanguage::TraditionalChinese, UiLanguage::French, UiLanguage::German};

screen_layout::ScreenNode node(std::optional<const char*> peer, const char* device, const char* label, int x) {
  screen_layout::ScreenNode n = screen_layout::new_local_screen_node(2560, 1440);
  if (peer) n.id = screen_layout::ScreenNodeId::peer(*SocketAddr::parse(*peer));
  n.device_id = device;
  n.label = label;
  n.x = x;
  return n;
}

// A core beside a peer that is the source of the input, while a file
// arrives and the core reports permission problems: the main window with
// its banner and notice.
core_ipc::CoreStatus busy_status(bool sharing) {
  core_ipc::CoreStatus s;
  s.sharing_enabled = sharing;
  s.listen_port = 19877;
  s.connected_count = 1;
  s.layout.screens = {node("192.168.1.31:19877", "dev-a", "Design Laptop", -2560),
                      node(std::nullopt, "dev-local", "Studio Mac", 0)};
  s.focus_device = "dev-local";
  s.source_device = "dev-a";
  s.transfer = core_ipc::CoreTransferProgress{"photos.zip", 12u << 20, 48u << 20, true};
  s.recent_events = {"Permission notice: Pondrel needs Accessibility to move the pointer on this Mac.",
                     "Firewall: incoming connections to TCP port 19877 are blocked."};
  return s;
}

TEST(ReadableLabels, NoWindowSqueezesOrCutsALabelInAnyLanguage) {
  for (UiLanguage language : kLanguages) {
    SCOPED_TRACE(static_cast<int>(language));
    for (bool sharing : {false, true}) {
      testing::HostedWindow main;
      ASSERT_TRUE(main.window);
      main.bridge->set_language_options(gui::language_options());
      main.bridge->set_language_index(gui::language_selector_index(language));
      main.bridge->set_string(MainString::configured_share_name, "studio");
      gui::apply_language(*main.bridge, language);
      gui::write_main_window_status(*main.bridge, busy_status(sharing), true, "192.168.1.20",
                                    gui::localized_texts(language));
      settle();
      EXPECT_EQ(describe(unreadable_labels(*main.window->contentItem())).toStdString(), "") << "main window";
    }

    testing::DialogHost h(language);
    h.main->set_input_device_rows({{"kb-1", "Keyboard", "Magic Keyboard", "Studio", "peer-1", true},
                                   {"ms-1", "Mouse", "MX Master 3S", "Studio", "peer-1", false}});
    h.main->set_string(MainString::machine_details_device_id, "peer-1");
    h.main->set_string(MainString::machine_details_key, "Peer(192.168.1.30:19877)");
    h.main->set_string(MainString::machine_details_name_text, "Studio MacBook Pro");
    h.main->set_string(MainString::machine_details_address_text, "192.168.1.30:19877");
    h.main->set_flag(gui::MainFlag::stored_sharing_enabled, true);
    h.children->open_settings_at_start_up();
    h.children->open_manual_connect();
    h.children->open_close_dialog();
    h.children->open_about();
    h.children->open_recent_connections();
    screen_layout::ScreenLayout left;
    left.deleted = {node("192.168.1.41:19877", "dev-b", "Office iMac", 2560)};
    h.windows->bridge(Dialog::RecentConnections)
        .set_recent_connections(gui::recent_connection_rows(left, gui::localized_texts(language)));
    for (bool shared : {false, true}) {
      h.main->set_flag(gui::MainFlag::machine_details_shared, shared);
      h.children->open_machine_details();
      for (Dialog d : {Dialog::Settings, Dialog::ManualConnect, Dialog::CloseToTray, Dialog::MachineDetails,
                       Dialog::RecentConnections, Dialog::About}) {
        SCOPED_TRACE(static_cast<int>(d));
        EXPECT_EQ(describe(unreadable_labels(*h.show(d)->contentItem())).toStdString(), "");
      }
    }
  }
}

constexpr const char* kLabels = R"(
import QtQuick
import QtQuick.Window
import Pondrel.Ui
Window {
    width: 300; height: 200
    Text { objectName: "squeezed"; width: 20; height: 18; text: "Name"; font.pixelSize: 11
           fontSizeMode: Text.HorizontalFit; minimumPixelSize: 6 }
    Text { objectName: "cut"; y: 20; width: 30; height: 18; text: "Freigabename"; font.pixelSize: 11
           fontSizeMode: Text.HorizontalFit; minimumPixelSize: 10; elide: Text.ElideRight }
    Text { objectName: "overflowing"; y: 40; width: 30; height: 18; text: "Freigabename"; font.pixelSize: 11
           fontSizeMode: Text.HorizontalFit; minimumPixelSize: 10 }
    Text { objectName: "shrunk_a_little"; y: 60; width: 90; height: 18; text: "Freigabename"; font.pixelSize: 14
           fontSizeMode: Text.HorizontalFit; minimumPixelSize: 10 }
    Text { objectName: "tiny"; y: 80; text: "DPI"; font.pixelSize: 8 }
    Text { objectName: "screen_tile_resolution"; y: 100; text: "2560x1440"; font.pixelSize: 9 }
    Text { objectName: "hidden"; y: 120; text: "x"; font.pixelSize: 6; visible: false }
    AppButton { objectName: "remove"; y: 140; width: 38; height: 34; compact: true; fit_label: true; text: "Entfernen" }
}
)";

TEST(ReadableLabels, TheMeasureReportsSqueezedCutAndTinyTextsAndNoOthers) {
  testing::ensure_app();
  QQmlEngine engine;
  const QmlWarnings warnings(engine);
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(kLabels, QUrl());
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_TRUE(window) << component.errorString().toStdString();
  window->show();
  settle();

  std::map<QString, DrawnLabel> drawn;
  for (DrawnLabel& l : drawn_labels(*window->contentItem())) drawn[l.name] = l;
  EXPECT_FALSE(drawn.contains("hidden"));
  EXPECT_LT(drawn["squeezed"].pixel_size, 10);
  EXPECT_FALSE(drawn["squeezed"].cut);
  EXPECT_EQ(drawn["cut"].pixel_size, 10);
  EXPECT_TRUE(drawn["cut"].cut);
  EXPECT_TRUE(drawn["overflowing"].cut);
  EXPECT_GE(drawn["shrunk_a_little"].pixel_size, 10);
  EXPECT_LT(drawn["shrunk_a_little"].pixel_size, 14);
  EXPECT_EQ(drawn["tiny"].pixel_size, 8);
  EXPECT_EQ(drawn["remove_label"].pixel_size, 10) << "a fitted button label stops at 10";

  QStringList reported;
  for (const DrawnLabel& l : unreadable_labels(*window->contentItem())) reported << l.name;
  EXPECT_EQ(reported, (QStringList{"squeezed", "cut", "overflowing", "tiny"}));
  window.reset();
  settle();
  testing::expect_no_qml_warnings(warnings);
}

}  // namespace
}  // namespace pondrel::gui_qt
