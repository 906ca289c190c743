// The in-window menus: placeholders that come and go with their models,
// one submenu per machine with its conditional entries, and every entry
// raising the window callback it stands for with the row's own values.
#include <QQmlContext>
#include <QQmlExpression>

#include "gui_qt/qt_host.hpp"

namespace pondrel::gui_qt {
namespace {

using gui::MainFlag;
using gui::MainText;
using testing::HostedWindow;

// Evaluates a script against the menu bar (its menus are menus[0..5]:
// File, Recent, Sharing, Machines, Language, Help).
QVariant on_menus(const HostedWindow& w, const QString& script) {
  QObject* host = w.item("context_menu_host");
  if (!host) return {};
  QQmlExpression e(qmlContext(host), host, script);
  const QVariant v = e.evaluate();
  if (e.hasError()) ADD_FAILURE() << e.error().toString().toStdString() << " in " << script.toStdString();
  return v;
}
QStringList titles(const HostedWindow& w, const QString& menu) {
  return on_menus(w, QString("(function(m){var t=[];for(var i=0;i<m.count;++i){var it=m.itemAt(i);"
                             "t.push(it.text===undefined?'-':(it.enabled?'':'~')+it.text)}return t})(%1)")
                         .arg(menu))
      .toStringList();
}

// Entry titles by the window's own texts: "stop" stands for its Stop
// sharing text, "~" marks a disabled entry, "-" a separator.
QStringList spelled(const HostedWindow& w, const QStringList& tokens) {
  const std::pair<const char*, MainText> words[] = {
      {"stop", MainText::stop_sharing_text}, {"start", MainText::start_sharing_text},
      {"remove", MainText::remove_text},     {"keyboards", MainText::keyboards_text},
      {"mice", MainText::mice_text},         {"none", MainText::no_machines_text}};
  QStringList out;
  for (QString token : tokens) {
    const QString mark = token.startsWith('~') ? "~" : "";
    token.remove(0, mark.size());
    for (const auto& [word, text] : words) {
      if (token == word) token = QString::fromStdString(w.bridge->text(text));
    }
    out.append(mark + token);
  }
  return out;
}

gui::InputDeviceEntry device(std::string id, std::string name, bool shared) {
  gui::InputDeviceEntry d;
  d.input_device_id = std::move(id);
  d.name = std::move(name);
  d.owner_device_id = "dev-b";
  d.shared = shared;
  return d;
}

std::vector<gui::ScreenTileRow> machines() {
  gui::ScreenTileRow local;
  local.identity_key = "local";
  local.label = "Desk";
  local.enabled = true;
  gui::ScreenTileRow online;
  online.identity_key = "device:dev-b";
  online.label = "<b>Laptop</b>";
  online.remote = true;
  online.online = true;
  online.enabled = true;
  online.keyboards = {device("kb-1", "Keys", true)};
  online.mice = {device("m-1", "Trackpad", false), device("m-2", "Mouse", true)};
  gui::ScreenTileRow offline;
  offline.identity_key = "device:dev-c";
  offline.label = "Studio";
  offline.remote = true;
  return {local, online, offline};
}

TEST(MainWindowMenus, PlaceholdersStandInForEmptyModels) {
  HostedWindow w;
  EXPECT_EQ(titles(w, "menus[1]"), spelled(w, {"~none"}));
  EXPECT_EQ(titles(w, "menus[3]"), spelled(w, {"~none"}));
  w.bridge->set_recent_connections({{"device:dev-r", "Old laptop", "details"}});
  w.bridge->set_flag(MainFlag::has_recent_connections, true);
  w.bridge->set_machines(machines());
  testing::settle();
  EXPECT_EQ(titles(w, "menus[1]"), QStringList{"Old laptop"});
  // Submenu titles are the peers' names as they stand, markup and all.
  EXPECT_EQ(titles(w, "menus[3]"), (QStringList{"Desk", "<b>Laptop</b>", "Studio"}));
  // ... and drawn as plain text, cut at the entry's edge.
  EXPECT_EQ(on_menus(w, "menus[3].itemAt(1).contentItem.textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(on_menus(w, "menus[3].itemAt(1).contentItem.elide").toInt(), Qt::ElideRight);
  EXPECT_EQ(on_menus(w, "menus[1].itemAt(0).contentItem.textFormat").toInt(), Qt::PlainText);
  w.bridge->set_machines({});
  testing::settle();
  EXPECT_EQ(titles(w, "menus[3]"), spelled(w, {"~none"}));
}

TEST(MainWindowMenus, MachineSubmenusShowTheEntriesTheirRowAllows) {
  struct Case {
    bool stored_sharing;
    int machine;
    QStringList entries;
  };
  const Case cases[] = {
      {false, 0, {"stop"}},
      {false, 1, {"stop", "-", "remove"}},
      {false, 2, {"~start", "-", "remove"}},
      {true, 0, {"stop", "-", "keyboards", "mice"}},
      {true, 1, {"stop", "-", "remove", "-", "keyboards", "mice"}},
  };
  for (const auto& c : cases) {
    HostedWindow w;
    w.bridge->set_flag(MainFlag::stored_sharing_enabled, c.stored_sharing);
    w.bridge->set_machines(machines());
    testing::settle();
    EXPECT_EQ(titles(w, QString("menus[3].menuAt(%1)").arg(c.machine)), spelled(w, c.entries))
        << "machine " << c.machine << " stored sharing " << c.stored_sharing;
  }
  HostedWindow w;
  w.bridge->set_flag(MainFlag::stored_sharing_enabled, true);
  w.bridge->set_machines(machines());
  testing::settle();
  EXPECT_EQ(titles(w, "menus[3].menuAt(1).menuAt(5)"), (QStringList{"Trackpad", "Mouse"}));
  EXPECT_EQ(titles(w, "menus[3].menuAt(0).menuAt(2)"), QStringList{});
}

TEST(MainWindowMenus, EntriesRaiseTheirCallbacksWithTheRowsValues) {
  HostedWindow w;
  std::vector<std::string> raised;
  auto& c = w.bridge->callbacks;
  c.gui_autostart_changed = [&](bool on) { raised.push_back(std::string("autostart ") + (on ? "on" : "off")); };
  c.minimize_requested = [&] { raised.push_back("minimize"); };
  c.quit_requested = [&] { raised.push_back("quit"); };
  c.screen_layout_edited = [&](const std::string& k) { raised.push_back("restore " + k); };
  c.sharing_set_requested = [&](bool on) { raised.push_back(std::string("sharing ") + (on ? "on" : "off")); };
  c.layout_and_sharing_applied = [&](const std::string& k, bool on) {
    raised.push_back("screen " + k + (on ? " on" : " off"));
  };
  c.screen_layout_applied = [&](const std::string& k) { raised.push_back("remove " + k); };
  c.input_device_sharing_toggled = [&](const std::string& owner, const std::string& id, bool on) {
    raised.push_back("device " + owner + "/" + id + (on ? " on" : " off"));
  };
  c.language_selected = [&](const std::string& name) { raised.push_back("language " + name); };
  c.open_website = [&] { raised.push_back("website"); };
  c.update_check_requested = [&] { raised.push_back("update check"); };
  c.about_requested = [&] { raised.push_back("about"); };
  w.bridge->set_flag(MainFlag::run_at_login, true);
  w.bridge->set_flag(MainFlag::sharing_active, true);
  w.bridge->set_flag(MainFlag::stored_sharing_enabled, true);
  w.bridge->set_recent_connections({{"device:dev-r", "Old laptop", "details"}});
  w.bridge->set_flag(MainFlag::has_recent_connections, true);
  w.bridge->set_machines(machines());
  w.bridge->set_language_options({"English", "Français"});
  testing::settle();
  EXPECT_EQ(titles(w, "menus[2]"), spelled(w, {"~start", "stop"}));

  const struct {
    const char* entry;
    const char* raised;
  } cases[] = {
      {"menus[0].itemAt(0)", "autostart off"},
      {"menus[0].itemAt(2)", "minimize"},
      {"menus[0].itemAt(4)", "quit"},
      {"menus[1].itemAt(0)", "restore device:dev-r"},
      {"menus[2].itemAt(1)", "sharing off"},
      {"menus[3].menuAt(0).itemAt(0)", "screen local off"},
      {"menus[3].menuAt(1).itemAt(2)", "remove device:dev-b"},
      {"menus[3].menuAt(1).menuAt(5).itemAt(0)", "device dev-b/m-1 on"},
      {"menus[3].menuAt(1).menuAt(4).itemAt(0)", "device dev-b/kb-1 off"},
      {"menus[4].itemAt(1)", "language Français"},
      {"menus[5].itemAt(0)", "website"},
      {"menus[5].itemAt(1)", "update check"},
      {"menus[5].itemAt(3)", "about"},
  };
  for (const auto& k : cases) {
    raised.clear();
    on_menus(w, QString("%1.triggered()").arg(k.entry));
    EXPECT_EQ(raised, std::vector<std::string>{k.raised}) << k.entry;
  }
  // The run-at-login mark follows the setting, not the click.
  EXPECT_TRUE(on_menus(w, "menus[0].itemAt(0).checked").toBool());
}

}  // namespace
}  // namespace pondrel::gui_qt
