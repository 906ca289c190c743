// The small windows: the push button's looks, each window's geometry by
// its formulas in the longest and the CJK texts, the machine details'
// height rule and list forms, what each button reports, and texts from
// peers drawn plain and kept inside their boxes.
#include <QIcon>
#include <QPainter>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTextLayout>
#include <algorithm>

#include "gui/display.hpp"
#include "gui/ui_texts.hpp"
#include "gui_qt/dialog_host.hpp"
#include "mac/tray/app_icon.hpp"

namespace pondrel::gui_qt {
namespace {

using config::UiLanguage;
using gui::Dialog;
using gui::MainFlag;
using gui::MainString;
using testing::DialogHost;
using testing::settle;

constexpr const char* kButtonRow = R"(
import QtQuick
import QtQuick.Window
import Pondrel.Ui
Window {
    width: 400; height: 60; color: "#ffffff"
    AppButton { objectName: "primary"; x: 10; y: 10; width: 80; height: 40; primary: true; text: "Go" }
    AppButton { objectName: "dark"; x: 100; y: 10; width: 80; height: 40; dark: true; text: "Quit" }
    AppButton { objectName: "secondary"; x: 190; y: 10; width: 80; height: 40; text: "Cancel" }
    AppButton { objectName: "both"; x: 280; y: 10; width: 80; height: 40; primary: true; dark: true; text: "Go" }
}
)";

struct ButtonRow {
  ButtonRow() {
    testing::ensure_app();
    engine = std::make_unique<QQmlEngine>();
    warnings = std::make_unique<QmlWarnings>(*engine);
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine.get());
    component.setData(kButtonRow, QUrl());
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    window->show();
    settle();
  }
  QQuickItem* find(const QString& name) const {
    QList<QQuickItem*> found;
    testing::collect_named(window->contentItem(), name, found);
    return found.value(0);
  }
  QColor at(QPointF p) const { return window->grabWindow().pixelColor(p.toPoint()); }
  ~ButtonRow() {
    window.reset();
    settle();
    testing::expect_no_qml_warnings(*warnings);
  }
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QmlWarnings> warnings;
  std::unique_ptr<QQuickWindow> window;
};

TEST(PushButton, EachStyleHasItsFillBorderAndLabelAndHoverLightensOrDarkens) {
  struct Case {
    const char* name;
    double x;
    const char *fill, *hover, *border, *label;
    int weight;
  };
  const Case cases[] = {
      {"primary", 10, "#2863e6", "#1d4ed8", "#2863e6", "#fafdff", 600},
      {"dark", 100, "#5b6a81", "#53627a", "#e2ebf7", "#fafdff", 600},
      {"secondary", 190, "#f5f9ff", "#ffffff", "#e2ebf7", "#475569", 500},
      // primary wins over dark for every value
      {"both", 280, "#2863e6", "#1d4ed8", "#2863e6", "#fafdff", 600},
  };
  ButtonRow row;
  ASSERT_TRUE(row.window);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPointF inside(c.x + 4, 30), edge(c.x, 30);
    EXPECT_EQ(row.at(inside), QColor(c.fill));
    EXPECT_EQ(row.at(edge), QColor(c.border));
    auto* label = row.find(QString::fromLatin1(c.name) + "_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(c.label));
    EXPECT_EQ(label->property("font").value<QFont>().weight(), c.weight);
    QTest::mouseMove(row.window.get(), QPoint(static_cast<int>(c.x) + 40, 30));
    settle();
    EXPECT_EQ(row.at(inside), QColor(c.hover));
    EXPECT_EQ(row.at(edge), QColor(c.border)) << "the border keeps its colour while hovered";
    // Holding the button down has no look of its own.
    QTest::mousePress(row.window.get(), Qt::LeftButton, {}, QPoint(static_cast<int>(c.x) + 40, 30));
    settle();
    EXPECT_EQ(row.at(inside), QColor(c.hover));
    QTest::mouseRelease(row.window.get(), Qt::LeftButton, {}, QPoint(static_cast<int>(c.x) + 40, 30));
    QTest::mouseMove(row.window.get(), QPoint(395, 55));
    settle();
  }
}

TEST(PushButton, CompactSetsRadiusAndSizeAndOnlyAPressAndReleaseInsideClicks) {
  ButtonRow row;
  ASSERT_TRUE(row.window);
  auto* button = row.find("secondary");
  auto* background = row.find("secondary_background");
  auto* label = row.find("secondary_label");
  ASSERT_TRUE(button && background && label);
  EXPECT_EQ(background->property("radius").toDouble(), 8);
  EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 13);
  button->setProperty("compact", true);
  settle();
  EXPECT_EQ(background->property("radius").toDouble(), 6);
  EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 11);
  EXPECT_EQ(label->property("wrapMode").toInt(), 0);
  EXPECT_EQ(label->property("elide").toInt(), Qt::ElideNone);

  QSignalSpy clicked(button, SIGNAL(clicked()));
  QTest::mousePress(row.window.get(), Qt::LeftButton, {}, QPoint(230, 30));
  QTest::mouseRelease(row.window.get(), Qt::LeftButton, {}, QPoint(330, 30));
  settle();
  EXPECT_EQ(clicked.count(), 0) << "released outside";
  QTest::mouseClick(row.window.get(), Qt::LeftButton, {}, QPoint(230, 30));
  settle();
  EXPECT_EQ(clicked.count(), 1);
}

TEST(PushButton, AFittedLabelStepsDownUntilItFitsInsideTheBorderButNeverBelowTen) {
  struct Case {
    const char* text;
    bool fit;
    double width;
    int min_size, max_size;
  };
  const Case cases[] = {
      {"Go", true, 38, 11, 11},              // fits already: the compact size
      {"Restaurer", true, 58, 10, 11},       // a little too wide: a step down at most
      {"Entfernen", true, 38, 10, 10},       // far too wide: stops at the last readable size
      {"Entfernen", false, 38, 11, 11},      // not asked: runs over the edges
      {"Zurückholen", true, 58, 10, 10},
  };
  ButtonRow row;
  ASSERT_TRUE(row.window);
  auto* button = row.find("secondary");
  auto* label = row.find("secondary_label");
  ASSERT_TRUE(button && label);
  button->setProperty("compact", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    button->setProperty("fit_label", c.fit);
    button->setProperty("width", c.width);
    button->setProperty("text", QString::fromUtf8(c.text));
    settle();
    const int size = label->property("font").value<QFont>().pixelSize();
    EXPECT_GE(size, c.min_size);
    EXPECT_LE(size, c.max_size);
    EXPECT_EQ(label->x(), 8) << "the label keeps its box";
    EXPECT_EQ(label->width(), c.width - 16);
    // Above the smallest step the label fits between the border lines.
    if (c.fit && size > 10) {
      EXPECT_LE(label->property("contentWidth").toDouble(), c.width - 2);
    }
  }
}

// Each window at the size the logic gives it, in the window's own
// coordinates; lengths that follow a text are worked out from the text.
TEST(DialogGeometry, NamedElementsSitWhereTheFormulasPutThemInEveryScript) {
  for (UiLanguage language : {UiLanguage::English, UiLanguage::German, UiLanguage::SimplifiedChinese}) {
    SCOPED_TRACE(static_cast<int>(language));
    DialogHost h(language);
    h.children->open_close_dialog();
    h.children->open_manual_connect();
    h.children->open_settings_at_start_up();
    h.children->open_about();
    h.children->open_recent_connections();
    for (Dialog d : {Dialog::CloseToTray, Dialog::ManualConnect, Dialog::Settings, Dialog::About,
                     Dialog::RecentConnections})
      h.show(d);

    // The About window's note line shows in Chinese only.
    const double n = language == UiLanguage::SimplifiedChinese ? 22 : 0;
    struct Expect {
      Dialog dialog;
      const char* name;
      QRectF rect;
    };
    const Expect fixed[] = {
        {Dialog::CloseToTray, "close_dialog_panel", {8, 8, 374, 117}},
        {Dialog::CloseToTray, "close_dialog_prompt", {30, 20, 330, 36}},
        {Dialog::CloseToTray, "close_minimize_button", {94, 75, 112, 30}},
        {Dialog::CloseToTray, "close_quit_button", {214, 75, 74, 30}},
        {Dialog::CloseToTray, "close_cancel_button", {296, 75, 66, 30}},
        {Dialog::ManualConnect, "manual_connect_panel", {8, 8, 364, 131}},
        {Dialog::ManualConnect, "manual_address_field", {30, 38, 320, 32}},
        {Dialog::ManualConnect, "manual_cancel_button", {172, 89, 82, 30}},
        {Dialog::ManualConnect, "manual_connect_button", {266, 89, 86, 30}},
        {Dialog::Settings, "settings_notice", {28, 20, 334, 32}},
        {Dialog::Settings, "share_name_label", {28, 60, 334, 18}},
        {Dialog::Settings, "share_name_field", {28, 80, 334, 32}},
        {Dialog::Settings, "password_label", {28, 120, 334, 18}},
        {Dialog::Settings, "password_field", {28, 140, 334, 32}},
        {Dialog::About, "about_card", {8, 8, 374, 209 + n}},
        {Dialog::About, "about_description", {30, 18, 330, 28}},
        {Dialog::About, "about_contact_label", {30, 50, 72, 22}},
        {Dialog::About, "about_email_button", {300, 50, 60, 22}},
        {Dialog::About, "about_version", {30, 72 + n, 330, 18}},
        {Dialog::About, "about_app_name", {30, 92 + n, 330, 18}},
        {Dialog::About, "about_toolkit_credit", {30, 134 + n, 330, 18}},
        {Dialog::About, "about_toolkit_link", {30, 154 + n, 116, 18}},
        {Dialog::About, "about_ok_button", {284, 167 + n, 78, 30}},
        {Dialog::RecentConnections, "recent_connections_heading", {16, 14, 242, 24}},
        {Dialog::RecentConnections, "recent_connections_close_button", {262, 10, 24, 24}},
        {Dialog::RecentConnections, "recent_connections_list", {12, 48, 276, 260}},
    };
    for (const auto& e : fixed) EXPECT_EQ(h.rect(e.dialog, e.name), e.rect) << e.name;

    const QSize sizes[] = {{390, 133}, {0, 0}, {380, 147}, {390, 249}, {300, 320}};
    for (Dialog d : {Dialog::CloseToTray, Dialog::ManualConnect, Dialog::Settings, Dialog::RecentConnections})
      EXPECT_EQ(h.window(d)->size(), sizes[static_cast<int>(d)]) << static_cast<int>(d);
    EXPECT_EQ(h.window(Dialog::About)->size(), QSize(390, static_cast<int>(225 + n)));

    // The Save button fits its label, at least 118, flush right; its row
    // keeps the spacer's 35 below the form.
    auto* save_label = h.item(Dialog::Settings, "save_button_label");
    const QFont save_font = save_label->property("font").value<QFont>();
    EXPECT_EQ(save_font.pixelSize(), 11);
    EXPECT_EQ(save_font.weight(), 600);
    const double natural = QFontMetricsF(save_font).horizontalAdvance(save_label->property("text").toString());
    const QRectF save = h.rect(Dialog::Settings, "save_button");
    EXPECT_NEAR(save.width(), std::max(118.0, natural + 16), 1.0);
    EXPECT_DOUBLE_EQ(save.right(), 362);
    EXPECT_DOUBLE_EQ(save.y(), 207);

    // The address box is as wide as the address, and never past W - 190.
    auto* field = h.item(Dialog::About, "about_email_field");
    EXPECT_EQ(field->property("text").toString().toStdString(), h.main->text(gui::MainText::contact_email_text));
    const double address =
        QFontMetricsF(field->property("font").value<QFont>()).horizontalAdvance(field->property("text").toString());
    const QRectF box = h.rect(Dialog::About, "about_email_box");
    EXPECT_EQ(box.topLeft(), QPointF(102, 49));
    EXPECT_NEAR(box.width(), std::min(address + 1, 184.0), 1.0);

    // The address forms and their example are never translated.
    EXPECT_EQ(h.item(Dialog::ManualConnect, "manual_connect_hint")->property("text").toString(), "IP / IP:port");
    EXPECT_EQ(h.item(Dialog::ManualConnect, "manual_address_field")->property("placeholderText").toString(),
              "192.168.8.10");
  }
}

TEST(DialogGeometry, TheAboutNoteMovesTheLowerLinesAndGrowsTheWindow) {
  DialogHost h;
  h.show(Dialog::About);
  auto* w = h.window(Dialog::About);
  w->setProperty("note_text", "A note");
  settle();
  EXPECT_EQ(w->property("dialog_height").toDouble(), 247);
  EXPECT_EQ(w->height(), 247);
  EXPECT_EQ(h.count(Dialog::About, "AboutNoteText"), 1);
  EXPECT_EQ(h.rect(Dialog::About, "about_version").y(), 8 + 86);
  EXPECT_EQ(h.rect(Dialog::About, "about_ok_button").y(), 8 + 159 + 22);
  w->setProperty("note_text", "");
  settle();
  EXPECT_EQ(h.count(Dialog::About, "AboutNoteText"), 0);
  EXPECT_EQ(h.rect(Dialog::About, "about_version").y(), 8 + 64);
  // An empty address leaves a box one pixel wide; a long one stops at W - 190.
  w->setProperty("contact_email_text", "");
  settle();
  EXPECT_NEAR(h.rect(Dialog::About, "about_email_box").width(), 1, 0.5);
  w->setProperty("contact_email_text", QString(80, 'm'));
  settle();
  EXPECT_EQ(h.rect(Dialog::About, "about_email_box").width(), 184);
}

std::vector<gui::InputDeviceEntry> devices_of(const std::string& owner, int n) {
  std::vector<gui::InputDeviceEntry> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({"dev-" + std::to_string(i), i % 2 ? "Mouse" : "Keyboard", "Device " + std::to_string(i), "Studio",
                   owner, i == 0});
  }
  return out;
}

// Opens the machine details for `owner` as the logic does, with n devices
// of that machine and one of another.
void open_details(DialogHost& h, int n, bool device_section, const std::string& key = "Peer(s)") {
  auto rows = devices_of("peer-1", n);
  rows.push_back({"other", "Mouse", "Elsewhere", "Other", "peer-2", false});
  h.main->set_input_device_rows(rows);
  h.main->set_string(MainString::machine_details_device_id, "peer-1");
  h.main->set_string(MainString::machine_details_key, key);
  h.main->set_string(MainString::machine_details_name_text, "Studio");
  h.main->set_string(MainString::machine_details_address_text, "127.0.0.2:19877");
  h.main->set_flag(MainFlag::stored_sharing_enabled, device_section);
  h.children->open_machine_details();
  h.show(Dialog::MachineDetails);
}

TEST(MachineDetails, HeightAndListFormFollowTheDevicesAndTheSection) {
  struct Case {
    int devices;
    bool section;
    int height;
    int list_height;
    int box, list, empty_text;
  };
  const Case cases[] = {
      {3, false, 172, 0, 0, 0, 0}, {0, true, 272, 46, 0, 0, 1}, {1, true, 272, 46, 1, 0, 0},
      {6, true, 542, 316, 1, 0, 0}, {7, true, 560, 334, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.devices);
    DialogHost h;
    open_details(h, c.devices, c.section);
    EXPECT_EQ(h.window(Dialog::MachineDetails)->size(), QSize(360, c.height));
    EXPECT_EQ(h.count(Dialog::MachineDetails, "MachineDetailsDivider"), c.section ? 1 : 0);
    EXPECT_EQ(h.count(Dialog::MachineDetails, "MachineDetailsTextB"), c.section ? 1 : 0);
    EXPECT_EQ(h.count(Dialog::MachineDetails, "MachineDetailsTextA"), c.empty_text);
    EXPECT_EQ(h.count(Dialog::MachineDetails, "MachineDetailsDeviceBox"), c.box);
    EXPECT_EQ(h.count(Dialog::MachineDetails, "MachineDeviceList"), c.list);
    if (c.box + c.list == 0) continue;
    const char* area = c.box ? "MachineDetailsDeviceBox" : "MachineDeviceList";
    EXPECT_EQ(h.rect(Dialog::MachineDetails, area), QRectF(16, 210, 328, c.list_height));
    EXPECT_EQ(h.count(Dialog::MachineDetails, "MachineDeviceRow"), c.devices) << "only this machine's devices";
    QList<QQuickItem*> rows;
    testing::collect_named(h.window(Dialog::MachineDetails)->contentItem(), "MachineDeviceRow", rows);
    for (int i = 0; i < std::min<int>(rows.size(), 6); ++i) {
      const QRectF r(rows[i]->mapToScene({0, 0}), QSizeF(rows[i]->width(), rows[i]->height()));
      EXPECT_EQ(r, QRectF(16, 210 + 54 * i, 328, 46)) << "row " << i;
    }
    if (c.list) {
      auto* list = h.item(Dialog::MachineDetails, "MachineDeviceList");
      EXPECT_EQ(list->property("contentHeight").toDouble(), 370) << "seven rows scroll by 36";
    }
  }
}

TEST(MachineDetails, FixedElementsAndTheSharedStateLook) {
  DialogHost h(UiLanguage::German);
  h.main->set_flag(MainFlag::machine_details_shared, true);
  open_details(h, 1, true);
  struct Expect {
    const char* name;
    QRectF rect;
  };
  const Expect fixed[] = {
      {"machine_details_heading", {16, 16, 304, 24}}, {"machine_details_subtitle", {16, 42, 304, 18}},
      {"machine_details_section_label", {16, 76, 328, 18}}, {"machine_details_state_line", {16, 100, 164, 22}},
      {"machine_details_close_button", {320, 14, 24, 24}}, {"machine_sharing_button", {190, 88, 96, 34}},
      {"machine_remove_button", {294, 88, 50, 34}}, {"machine_screenshot_button", {16, 126, 112, 30}},
      {"MachineDetailsDivider", {16, 168, 328, 1}}, {"MachineDetailsTextB", {16, 184, 328, 18}},
      {"MachineDeviceName", {28, 210, 224, 46}}, {"MachineDeviceShareButton", {258, 218, 76, 30}},
  };
  for (const auto& e : fixed) EXPECT_EQ(h.rect(Dialog::MachineDetails, e.name), e.rect) << e.name;
  auto text = [&](const char* name) { return h.item(Dialog::MachineDetails, name)->property("text").toString(); };
  const auto& german = gui::localized_texts(UiLanguage::German);
  auto q = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
  EXPECT_EQ(text("machine_details_state_line"),
            q(german[gui::UiText::current_state_text]) + ": " + q(german[gui::UiText::shared_text]));
  EXPECT_EQ(text("machine_sharing_button_label"), q(german[gui::UiText::stop_sharing_text]));
  EXPECT_EQ(text("machine_screenshot_button_label"), "Screenshot") << "never translated";
  EXPECT_EQ(text("machine_details_subtitle"), "127.0.0.2:19877  " + q(german[gui::UiText::offline_text]));
}

// The state line keeps its text clear of the Start/Stop button beside it,
// in either state and every language.
TEST(MachineDetails, TheStateLineEndsBeforeTheStartStopButtonInEveryLanguage) {
  for (UiLanguage language : {UiLanguage::English, UiLanguage::SimplifiedChinese, UiLanguage::Japanese,
                              UiLanguage::TraditionalChinese, UiLanguage::French, UiLanguage::German}) {
    for (bool shared : {false, true}) {
      SCOPED_TRACE(static_cast<int>(language) * 2 + shared);
      DialogHost h(language);
      h.main->set_flag(MainFlag::machine_details_shared, shared);
      open_details(h, 1, true);
      auto* line = h.item(Dialog::MachineDetails, "machine_details_state_line");
      ASSERT_NE(line, nullptr);
      EXPECT_LE(line->property("contentWidth").toDouble(), line->width())
          << line->property("text").toString().toStdString();
      EXPECT_LT(h.rect(Dialog::MachineDetails, "machine_details_state_line").right(),
                h.rect(Dialog::MachineDetails, "machine_sharing_button").left());
    }
  }
}

// How wide a label's text is drawn: painted in the label's font, the
// columns any of its pixels touch. Narrower than the advance the layout
// reports by the glyphs' side bearings.
int ink_width(const QQuickItem& label) {
  const QString text = label.property("text").toString();
  const QFont font = label.property("font").value<QFont>();
  const QFontMetricsF metrics(font);
  QImage image(static_cast<int>(metrics.horizontalAdvance(text)) + 20, static_cast<int>(metrics.height()) + 4,
               QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(10, metrics.ascent() + 2), text);
  }
  int first = image.width(), last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == QColor(Qt::white).rgb()) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  return last < first ? 0 : last - first + 1;
}

// The Remove and Restore buttons are narrower than some translations of
// their labels; every language's label stays inside the button's border:
// its ink fits between the two border lines, and in the drawn window the
// lines beside it keep their colour.
TEST(DialogGeometry, NarrowButtonLabelsStayInsideTheirButtonsInEveryLanguage) {
  for (UiLanguage language : {UiLanguage::English, UiLanguage::SimplifiedChinese, UiLanguage::Japanese,
                              UiLanguage::TraditionalChinese, UiLanguage::French, UiLanguage::German}) {
    SCOPED_TRACE(static_cast<int>(language));
    DialogHost h(language);
    open_details(h, 1, true);
    h.children->open_recent_connections();
    h.window(Dialog::RecentConnections)
        ->setProperty("connections", QVariantList{QVariantMap{{"identity_key", "k"}, {"label", "Office"}, {"details_text", ""}}});
    h.show(Dialog::RecentConnections);
    const std::pair<Dialog, const char*> buttons[] = {{Dialog::MachineDetails, "machine_remove_button"},
                                                      {Dialog::RecentConnections, "recent_row_restore_button"}};
    for (const auto& [dialog, name] : buttons) {
      SCOPED_TRACE(name);
      auto* button = h.item(dialog, name);
      auto* label = h.item(dialog, (std::string(name) + "_label").c_str());
      ASSERT_TRUE(button && label);
      EXPECT_FALSE(label->property("text").toString().isEmpty());
      EXPECT_EQ(label->x() + label->width() / 2, button->width() / 2);
      EXPECT_LE(ink_width(*label), button->width() - 2);
      EXPECT_GE(label->property("font").value<QFont>().pixelSize(), 10);
      // The side lines, from below the top corners to above the bottom ones.
      const QImage drawn = h.window(dialog)->grabWindow();
      const QPoint at = button->mapToScene({0, 0}).toPoint();
      const QColor line = h.item(dialog, (std::string(name) + "_background").c_str())
                              ->property("border").value<QObject*>()->property("color").value<QColor>();
      const int corner = 6;
      for (int x : {at.x(), at.x() + static_cast<int>(button->width()) - 1}) {
        std::string inked;
        for (int y = at.y() + corner; y < at.y() + static_cast<int>(button->height()) - corner; ++y) {
          const QColor seen = drawn.pixelColor(x, y);
          if (seen != line) inked += " " + std::to_string(y) + ":" + seen.name().toStdString();
        }
        EXPECT_EQ(inked, "") << "the border line at x " << x << " is " << line.name().toStdString();
      }
    }
  }
}

// The wrapped element's last line as it reads (without the joiners that
// hold phrases together), laid out the way the element lays out its text:
// its font, its width, breaks at word boundaries.
QString last_line(QQuickItem& text) {
  const QString content = text.property("text").toString();
  QTextLayout layout(content, text.property("font").value<QFont>());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  int start = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(text.width());
    start = line.textStart();
  }
  layout.endLayout();
  EXPECT_EQ(layout.lineCount(), text.property("lineCount").toInt()) << "laid out as the element does";
  return content.mid(start).remove(QChar(0x2060));
}

TEST(DialogText, JapaneseWrapsBetweenPhrases) {
  DialogHost h(UiLanguage::Japanese);
  h.children->open_close_dialog();
  h.children->open_about();
  const struct {
    Dialog dialog;
    const char* name;
    const char* last_line;  // where the general rules would break instead
  } cases[] = {
      {Dialog::CloseToTray, "close_dialog_prompt", "終了しますか？"},    // "か？"
      {Dialog::About, "about_description", "デバイス間で共有します。"},  // "間で共有します。"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.show(c.dialog);
    auto* text = h.item(c.dialog, c.name);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("lineCount").toInt(), 2);
    EXPECT_EQ(last_line(*text), QString::fromUtf8(c.last_line));
  }
}

// What each button reports, in order, through the bridge's handlers: the
// handler's name and its arguments.
struct Recorder {
  std::vector<std::string> calls;
  static std::string word(const std::string& s) { return s; }
  static std::string word(bool b) { return b ? "true" : "false"; }
  void listen(DialogBridge& b) {
    auto& c = b.callbacks;
#define PONDREL_RECORD(qml, handler, ...)          \
  c.handler = [this](const auto&... args) {        \
    std::string line = #handler;                   \
    ((line += " " + word(args)), ...);             \
    calls.push_back(line);                         \
  };
    PONDREL_DIALOG_CALLBACKS(PONDREL_RECORD, PONDREL_RECORD, PONDREL_RECORD, PONDREL_RECORD)
#undef PONDREL_RECORD
  }
};

TEST(DialogCallbacks, EachButtonReportsItsCallbacksInOrder) {
  struct Case {
    Dialog dialog;
    std::function<void(DialogHost&)> act;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {Dialog::ManualConnect, [](DialogHost& h) {
         h.window(Dialog::ManualConnect)->setProperty("address", " 10.0.0.2:5 ");
         h.click(Dialog::ManualConnect, "manual_connect_button");
       }, {"connect_requested  10.0.0.2:5 ", "close_requested"}},
      {Dialog::ManualConnect, [](DialogHost& h) {
         h.window(Dialog::ManualConnect)->setProperty("address", "");
         h.click(Dialog::ManualConnect, "manual_address_field");
         QTest::keyClick(h.window(Dialog::ManualConnect), Qt::Key_Return);
         settle();
       }, {"connect_requested ", "close_requested"}},
      {Dialog::ManualConnect, [](DialogHost& h) { h.click(Dialog::ManualConnect, "manual_cancel_button"); },
       {"close_requested"}},
      {Dialog::CloseToTray, [](DialogHost& h) { h.click(Dialog::CloseToTray, "close_minimize_button"); },
       {"minimize_requested"}},
      {Dialog::CloseToTray, [](DialogHost& h) { h.click(Dialog::CloseToTray, "close_quit_button"); },
       {"quit_requested"}},
      {Dialog::CloseToTray, [](DialogHost& h) { h.click(Dialog::CloseToTray, "close_cancel_button"); },
       {"cancel_requested"}},
      {Dialog::Settings, [](DialogHost& h) {
         h.window(Dialog::Settings)->setProperty("share_name", " studio ");
         h.window(Dialog::Settings)->setProperty("password", " pw ");
         h.click(Dialog::Settings, "save_button");
       }, {"save_requested  studio   pw "}},
      {Dialog::Settings, [](DialogHost& h) {
         h.window(Dialog::Settings)->setProperty("share_name", "desk");
         h.click(Dialog::Settings, "password_field");
         for (char ch : std::string("secret")) QTest::keyClick(h.window(Dialog::Settings), ch);
         QTest::keyClick(h.window(Dialog::Settings), Qt::Key_Return);
         settle();
       }, {"save_requested desk secret"}},
      {Dialog::About, [](DialogHost& h) {
         h.click(Dialog::About, "about_ok_button");
         h.click(Dialog::About, "about_email_button");
         h.click(Dialog::About, "about_toolkit_link");
       }, {"ok_clicked", "email_clicked", "toolkit_link_clicked"}},
      {Dialog::MachineDetails, [](DialogHost& h) {
         open_details(h, 2, true);
         h.click(Dialog::MachineDetails, "machine_sharing_button");
         h.click(Dialog::MachineDetails, "machine_sharing_button");
         h.click(Dialog::MachineDetails, "MachineDeviceShareButton");
         h.click(Dialog::MachineDetails, "machine_remove_button");
         h.click(Dialog::MachineDetails, "machine_screenshot_button");
         h.click(Dialog::MachineDetails, "machine_details_close_button");
       }, {"machine_sharing_toggled Peer(s) true", "machine_sharing_toggled Peer(s) false",
           "device_sharing_toggled peer-1 dev-0 false", "remove_requested Peer(s)", "close_requested",
           "machine_screenshot_requested Peer(s)", "close_requested", "close_requested"}},
      // Without a key the machine's buttons do nothing.
      {Dialog::MachineDetails, [](DialogHost& h) {
         open_details(h, 0, false, "");
         h.click(Dialog::MachineDetails, "machine_sharing_button");
         h.click(Dialog::MachineDetails, "machine_remove_button");
         h.click(Dialog::MachineDetails, "machine_screenshot_button");
       }, {}},
  };
  for (const auto& c : cases) {
    DialogHost h;
    Recorder r;
    r.listen(h.windows->bridge(c.dialog));
    h.show(c.dialog);
    c.act(h);
    EXPECT_EQ(r.calls, c.expected) << "dialog " << static_cast<int>(c.dialog);
  }
}

TEST(DialogCallbacks, RecentRestoreReportsTheRowsKeyAndRowsStack) {
  DialogHost h;
  auto* w = h.window(Dialog::RecentConnections);
  QVariantList rows;
  for (int i = 0; i < 7; ++i) {
    rows.append(QVariantMap{{"identity_key", QString("key-%1").arg(i)}, {"label", QString("Screen %1").arg(i)},
                            {"details_text", "line one\nline two"}});
  }
  w->setProperty("connections", rows);
  h.show(Dialog::RecentConnections);
  Recorder r;
  r.listen(h.windows->bridge(Dialog::RecentConnections));
  QList<QQuickItem*> found;
  testing::collect_named(w->contentItem(), "RecentConnectionRow", found);
  ASSERT_EQ(found.size(), 7);
  for (int i = 0; i < 5; ++i) {
    const QRectF row(found[i]->mapToScene({0, 0}), QSizeF(found[i]->width(), found[i]->height()));
    EXPECT_EQ(row, QRectF(12, 48 + 48 * i, 276, 42)) << i;
  }
  EXPECT_EQ(h.rect(Dialog::RecentConnections, "recent_row_label"), QRectF(22, 55, 190, 16));
  EXPECT_EQ(h.rect(Dialog::RecentConnections, "recent_row_details"), QRectF(22, 72, 190, 14));
  EXPECT_EQ(h.rect(Dialog::RecentConnections, "recent_row_restore_button"), QRectF(218, 56, 58, 26));
  EXPECT_GT(h.item(Dialog::RecentConnections, "recent_connections_list")->property("contentHeight").toDouble(), 260)
      << "more than five rows scroll";
  h.click(Dialog::RecentConnections, "recent_row_restore_button");
  h.click(Dialog::RecentConnections, "recent_connections_close_button");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"restore_requested key-0", "close_requested"}));
}

// Names and addresses come from peers: markup in them is shown as typed,
// and a long one stays inside its box instead of running under a button.
TEST(PeerTexts, ArePlainAndKeptInsideTheirBoxes) {
  const std::string long_name(120, 'W');
  DialogHost h;
  h.main->set_string(MainString::machine_details_name_text, "");
  auto rows = devices_of("peer-1", 1);
  rows[0].name = "<b>" + long_name + "</b>";
  rows[0].shared = false;
  h.main->set_input_device_rows(rows);
  h.main->set_string(MainString::machine_details_device_id, "peer-1");
  h.main->set_string(MainString::machine_details_key, "k");
  h.main->set_string(MainString::machine_details_name_text, "<i>" + long_name + "</i>");
  h.main->set_string(MainString::machine_details_address_text, "<u>" + long_name + "</u>");
  h.main->set_flag(MainFlag::stored_sharing_enabled, true);
  h.children->open_machine_details();
  h.show(Dialog::MachineDetails);

  auto* recent = h.window(Dialog::RecentConnections);
  recent->setProperty("connections", QVariantList{QVariantMap{{"identity_key", "k"},
                                                              {"label", QString::fromStdString("<b>" + long_name)},
                                                              {"details_text", QString::fromStdString(long_name)}}});
  h.show(Dialog::RecentConnections);

  struct Peer {
    Dialog dialog;
    const char* name;
  };
  for (const Peer& p : {Peer{Dialog::MachineDetails, "machine_details_heading"},
                        Peer{Dialog::MachineDetails, "machine_details_subtitle"},
                        Peer{Dialog::MachineDetails, "MachineDeviceName"},
                        Peer{Dialog::RecentConnections, "recent_row_label"},
                        Peer{Dialog::RecentConnections, "recent_row_details"}}) {
    auto* item = h.item(p.dialog, p.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->property("textFormat").toInt(), 0) << p.name << " is plain text";
    EXPECT_TRUE(item->clip()) << p.name;
  }
  // A recent connection's one line of details ends in an ellipsis where it
  // is cut, so a cut number is not read as a shorter one; the name above it
  // is cut plain.
  auto* details = h.item(Dialog::RecentConnections, "recent_row_details");
  EXPECT_EQ(details->property("elide").toInt(), Qt::ElideRight);
  EXPECT_TRUE(details->property("truncated").toBool());
  EXPECT_EQ(h.item(Dialog::RecentConnections, "recent_row_label")->property("elide").toInt(), Qt::ElideNone);
  struct Probe {
    Dialog dialog;
    QPointF at;
    const char* colour;
    const char* what;
  };
  const Probe probes[] = {
      {Dialog::MachineDetails, {323, 20}, "#f5f9ff", "close button beside the heading"},
      {Dialog::MachineDetails, {330, 51}, "#ffffff", "card beside the subtitle"},
      {Dialog::MachineDetails, {261, 222}, "#f5f9ff", "share button beside the device name"},
      {Dialog::RecentConnections, {221, 60}, "#f5f9ff", "Restore beside the label"},
  };
  for (const auto& p : probes) EXPECT_EQ(h.pixel(p.dialog, p.at), QColor(p.colour)) << p.what;
}

// A row's line of details is cut at the right where it is too long: the
// machine's state stays in view beside the longest address, in every
// language.
TEST(RecentConnectionDetails, TheStateStaysInViewBesideALongAddressInEveryLanguage) {
  auto left = [](const char* address, bool online) {
    screen_layout::ScreenNode n;
    n.id = screen_layout::ScreenNodeId::peer(*SocketAddr::parse(address));
    n.label = "Guest MacBook Air";
    n.online = online;
    n.width = 2560;
    n.height = 1440;
    return n;
  };
  screen_layout::ScreenLayout layout;
  layout.deleted = {left("[2001:db8:85a3:8d3:1319:8a2e:370:7348]:19877", false),
                    left("[fe80::1c2:3ff:fe4a:9]:19877", true), left("192.168.1.41:19877", false)};
  for (UiLanguage language : {UiLanguage::English, UiLanguage::SimplifiedChinese, UiLanguage::Japanese,
                              UiLanguage::TraditionalChinese, UiLanguage::French, UiLanguage::German}) {
    SCOPED_TRACE(static_cast<int>(language));
    DialogHost h(language);
    const gui::UiTexts& texts = gui::localized_texts(language);
    h.windows->bridge(Dialog::RecentConnections).set_recent_connections(gui::recent_connection_rows(layout, texts));
    h.show(Dialog::RecentConnections);
    QList<QQuickItem*> details;
    testing::collect_named(h.window(Dialog::RecentConnections)->contentItem(), "recent_row_details", details);
    ASSERT_EQ(details.size(), 3);
    for (int i = 0; i < 3; ++i) {
      const QString text = details[i]->property("text").toString();
      SCOPED_TRACE(text.toStdString());
      // What the line shows: the element's text cut as the toolkit cuts it.
      const QString shown = QFontMetricsF(details[i]->property("font").value<QFont>())
                                .elidedText(text, Qt::ElideRight, details[i]->width());
      const auto state = texts[layout.deleted[i].online ? gui::UiText::online_text : gui::UiText::offline_text];
      EXPECT_TRUE(shown.contains(QString::fromUtf8(state.data(), static_cast<int>(state.size())), Qt::CaseInsensitive))
          << shown.toStdString();
    }
  }
}

TEST(SecretFields, ThePasswordIsMaskedAndTheAboutAddressIsReadOnly) {
  DialogHost h;
  h.show(Dialog::Settings);
  EXPECT_EQ(h.item(Dialog::Settings, "password_field")->property("echoMode").toInt(), 2);
  EXPECT_EQ(h.item(Dialog::Settings, "share_name_field")->property("echoMode").toInt(), 0);
  auto* address = h.item(Dialog::About, "about_email_field");
  EXPECT_TRUE(address->property("readOnly").toBool());
  EXPECT_TRUE(address->property("selectByMouse").toBool());
}

// Every window of the GUI, the main one and each small one, has the
// application icon the tray shows.
TEST(WindowIcon, EveryWindowHasTheApplicationIcon) {
  const auto png = mac::tray::app_icon_png();
  const QImage expected =
      QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ASSERT_EQ(expected.size(), QSize(256, 256));
  // Compared premultiplied, as a pixmap holds it: straight alpha does not
  // come back exactly from there.
  auto expect_icon = [&](QWindow* window, const std::string& which) {
    ASSERT_NE(window, nullptr) << which;
    const QIcon icon = window->icon();
    ASSERT_FALSE(icon.isNull()) << which;
    EXPECT_EQ(icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected) << which;
  };
  testing::HostedWindow main;
  expect_icon(main.window.get(), "main window");
  DialogHost h;
  for (std::size_t i = 0; i < gui::kDialogCount; ++i)
    expect_icon(h.window(static_cast<Dialog>(i)), "dialog " + std::to_string(i));
}

}  // namespace
}  // namespace pondrel::gui_qt
