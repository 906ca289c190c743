// The update offer in the main window, driven through a recording window, a
// recording web-view host and a manual UI loop: which of panel, notice and
// embedded page shows, the page's rectangle and close bridge, the open,
// dismiss and link actions, the notes in both forms, and the check's
// hand-over from its thread.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gui/recording_view.hpp"
#include "gui/release_notes.hpp"
#include "gui/status_badge_cases.hpp"
#include "gui/update_check.hpp"
#include "gui/update_offer.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "updater/update_state.hpp"

namespace pondrel::gui {
namespace {

using config::UiLanguage;
using testing::RecordingView;

// Each page the host was asked for, with what it was asked to do since.
struct RecordedPage {
  UpdateWebViewRequest request;
  std::vector<PhysicalRect> bounds;
  std::vector<bool> visible;
  bool closed = false;
};

class RecordingWebViews final : public UpdateWebViewHost {
 public:
  WindowMetrics window_metrics() const override { return metrics; }
  Result<std::unique_ptr<UpdateWebView>> create(UpdateWebViewRequest request) override {
    if (refuse) return fail(ErrorKind::Unsupported, "no native view");
    pages.push_back(std::make_shared<RecordedPage>());
    pages.back()->request = std::move(request);
    return std::unique_ptr<UpdateWebView>(new Page(pages.back(), fail_resize));
  }

  WindowMetrics metrics{2000, 1400, 2};  // 1000 by 700 logical
  bool refuse = false;
  std::shared_ptr<bool> fail_resize = std::make_shared<bool>(false);
  std::vector<std::shared_ptr<RecordedPage>> pages;

 private:
  class Page final : public UpdateWebView {
   public:
    Page(std::shared_ptr<RecordedPage> rec, std::shared_ptr<bool> fail) : rec_(std::move(rec)), fail_(std::move(fail)) {}
    ~Page() override { rec_->closed = true; }
    Result<void> set_bounds(const PhysicalRect& r) override {
      if (*fail_) return fail(ErrorKind::Other, "resize refused");
      rec_->bounds.push_back(r);
      return {};
    }
    void set_visible(bool v) override { rec_->visible.push_back(v); }

   private:
    std::shared_ptr<RecordedPage> rec_;
    std::shared_ptr<bool> fail_;
  };
};

UpdateInfo offer(std::string version, bool force = false, bool use_browser = false,
                 std::optional<std::uint32_t> height = std::nullopt, std::string url = "https://get.example/p") {
  UpdateInfo i;
  i.version = std::move(version);
  i.message = "Fixed <b>crash</b>";
  i.url = std::move(url);
  i.height = height;
  i.force = force;
  i.use_browser = use_browser;
  return i;
}

class UpdateOfferTest : public ::testing::Test {
 protected:
  UpdateOfferTest() {
    UpdateOfferDeps deps;
    deps.view = &view;
    deps.state = &state;
    deps.tray = &tray;
    deps.loop = &loop;
    deps.webviews = &webviews;
    deps.state_file = dir / "update_state.bin";
    deps.open_url = [this](const std::string& u) { opened.push_back(u); };
    offer_ = UpdateOffer::create(deps);
    offer_->bind_callbacks(view.callbacks);
  }
  bool flag(MainFlag f) const { return view.flag(f); }
  std::string str(MainString s) const { return view.string(s); }

  pondrel::testing::TempDir dir{"pondrel-update-offer"};
  RecordingView view;
  SharedGuiState state{GuiState{}};
  TrayHandle tray{[](const std::string&, const std::string&) {}};
  ManualClock clock;
  ManualUiLoop loop{clock};
  RecordingWebViews webviews;
  std::vector<std::string> opened;
  std::shared_ptr<UpdateOffer> offer_;
};

TEST_F(UpdateOfferTest, AnOptionalOfferWithItsPageOpensThePanelAndLaysThePageOverIt) {
  offer_->show(offer("1.2.0", false, true, 240));
  EXPECT_EQ(state.lock()->pending_update, offer("1.2.0", false, true, 240));
  EXPECT_GE(view.shown, 1);
  EXPECT_TRUE(flag(MainFlag::update_panel_open));
  EXPECT_FALSE(flag(MainFlag::update_required));
  EXPECT_TRUE(flag(MainFlag::update_window_open));
  EXPECT_FALSE(flag(MainFlag::update_notice_pending));
  EXPECT_EQ(view.length(MainLength::update_panel_height), 240);
  EXPECT_EQ(str(MainString::update_version), "1.2.0");
  EXPECT_EQ(str(MainString::update_url), "https://get.example/p");
  EXPECT_EQ(str(MainString::update_notes_text), "Fixed crash");

  ASSERT_EQ(webviews.pages.size(), 1u);
  const auto& page = *webviews.pages[0];
  EXPECT_EQ(page.request.url, "https://get.example/p");
  // 352, 12 logical; 364 narrower than the 1000-wide window; 240 high; scale 2.
  EXPECT_EQ(page.request.bounds, (PhysicalRect{704, 24, 1272, 480}));
  EXPECT_EQ(page.request.document_start_script, close_button_script());
  for (const char* part : {"pondrel-update-close", "aria-label\", \"Close update\"", "\\u00d7", "right:14px;top:14px",
                           "width:30px;height:30px", "pondrel-close-update", "MutationObserver"})
    EXPECT_NE(page.request.document_start_script.find(part), std::string::npos) << part;

  // The page finished loading: shown, and it stays where it was put.
  page.request.on_page_loaded();
  loop.run_posted();
  EXPECT_EQ(page.visible, std::vector<bool>{true});
  EXPECT_EQ(page.bounds.size(), 1u);

  // The close message from the page dismisses the offer.
  page.request.on_script_message("something else");
  loop.run_posted();
  EXPECT_TRUE(flag(MainFlag::update_panel_open));
  page.request.on_script_message("pondrel-close-update");
  loop.run_posted();
  EXPECT_TRUE(page.closed);
  EXPECT_FALSE(flag(MainFlag::update_panel_open));
  EXPECT_EQ(updater::load_update_state(dir / "update_state.bin").dismissed_version, "1.2.0");
}

TEST_F(UpdateOfferTest, ARequiredOfferFillsTheWindowHasNoCloseButtonAndIgnoresTheCloseMessage) {
  offer_->show(offer("2.0.0", true, true, 240));
  EXPECT_TRUE(flag(MainFlag::update_required));
  EXPECT_FALSE(flag(MainFlag::update_panel_open));
  EXPECT_EQ(view.length(MainLength::update_panel_height), 100);
  EXPECT_EQ(view.text(MainText::status_text_text), "Update required");
  EXPECT_FALSE(flag(MainFlag::core_running));
  ASSERT_EQ(webviews.pages.size(), 1u);
  const auto& page = *webviews.pages[0];
  EXPECT_EQ(page.request.bounds, (PhysicalRect{704, 24, 1272, 1352}));  // the window's height less 24
  EXPECT_EQ(page.request.document_start_script, close_button_removal_script());
  EXPECT_EQ(page.request.document_start_script.find("appendChild"), std::string::npos);

  page.request.on_script_message("pondrel-close-update");
  loop.run_posted();
  EXPECT_FALSE(page.closed);
  EXPECT_TRUE(state.lock()->pending_update.has_value());
}

TEST_F(UpdateOfferTest, WithoutAUsablePageTheOfferShowsAsANotice) {
  struct Case {
    const char* name;
    UpdateInfo info;
    bool refuse;
  };
  const Case cases[] = {
      {"blank url", offer("1.1", false, true, std::nullopt, "  "), false},
      {"not https", offer("1.1", false, true, std::nullopt, "http://get.example/p"), false},
      {"a script address", offer("1.1", false, true, std::nullopt, "javascript:alert(1)"), false},
      {"the host can't make one", offer("1.1", false, true), true},
      {"no page asked for", offer("1.1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    webviews.pages.clear();
    webviews.refuse = c.refuse;
    offer_->show(c.info);
    EXPECT_TRUE(webviews.pages.empty() || c.refuse);
    EXPECT_FALSE(offer_->has_webview());
    EXPECT_FALSE(flag(MainFlag::update_window_open));
    EXPECT_TRUE(flag(MainFlag::update_notice_pending));
  }
}

TEST_F(UpdateOfferTest, ThePanelHeightIsFittedToTheWindow) {
  struct Case {
    std::uint32_t height;
    double expected;
  };
  // The window is 700 logical pixels high: 676 fit below the top edge.
  const Case cases[] = {{0, 1}, {1, 1}, {240, 240}, {676, 676}, {677, 676}, {4'294'967'295u, 676}};
  for (const auto& c : cases) {
    offer_->show(offer("1.1", false, true, c.height));
    EXPECT_EQ(view.length(MainLength::update_panel_height), c.expected) << c.height;
    ASSERT_FALSE(webviews.pages.empty());
    EXPECT_EQ(webviews.pages.back()->request.bounds.height, static_cast<std::int32_t>(c.expected * 2)) << c.height;
  }
  // No height, or a required offer: the default.
  offer_->show(offer("1.1", false, true));
  EXPECT_EQ(view.length(MainLength::update_panel_height), 100);
}

TEST_F(UpdateOfferTest, ThePageFollowsTheWindowAndAReplacedPageChangesNothing) {
  offer_->show(offer("1.1", false, true, 240));
  auto first = webviews.pages[0];
  webviews.metrics = {1600, 1000, 1};
  offer_->resize_webview();
  EXPECT_EQ(first->bounds.back(), (PhysicalRect{352, 12, 1236, 240}));
  offer_->resize_webview();
  EXPECT_EQ(first->bounds.size(), 2u) << "the same rectangle is not applied again";
  *webviews.fail_resize = true;
  webviews.metrics = {1700, 1000, 1};
  {
    pondrel::testing::LogCapture log("warn");
    offer_->resize_webview();
    EXPECT_EQ(log.count("[gui:app] failed to resize update WebView: resize refused"), 1u);
  }
  *webviews.fail_resize = false;
  offer_->resize_webview();
  EXPECT_EQ(first->bounds.back().width, 1336) << "a failed resize is tried again";

  // A newer offer replaces the page; the old page's late news is ignored.
  offer_->show(offer("1.2", false, true, 300));
  ASSERT_EQ(webviews.pages.size(), 2u);
  EXPECT_TRUE(first->closed);
  first->request.on_page_loaded();
  first->request.on_script_message("pondrel-close-update");
  loop.run_posted();
  EXPECT_TRUE(offer_->has_webview());
  EXPECT_EQ(str(MainString::update_version), "1.2");
  EXPECT_TRUE(webviews.pages[1]->visible.empty());

  // Callbacks that arrive after the window (and its offer) are gone do nothing.
  auto second = webviews.pages[1];
  offer_.reset();
  second->request.on_page_loaded();
  loop.run_posted();
  EXPECT_TRUE(second->visible.empty() || second->visible.back() == false);
}

TEST_F(UpdateOfferTest, AResizedWindowMovesThePageWithin100Ms) {
  follow_window_with_update_page(offer_, loop);
  offer_->show(offer("1.1", false, true, 240));
  auto page = webviews.pages.at(0);
  webviews.metrics = {1200, 900, 1};
  loop.advance(std::chrono::milliseconds(99));
  EXPECT_EQ(page->bounds.size(), 1u);
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(page->bounds.back(), (PhysicalRect{352, 12, 836, 240}));
  webviews.metrics = {1300, 900, 1};
  loop.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(page->bounds.back().width, 936);
  // The follower ends with the window.
  offer_.reset();
  loop.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(loop.pending_timers(), 0u);
}

TEST_F(UpdateOfferTest, DismissRemembersTheVersionAndTheNextAutomaticCheckStaysSilent) {
  offer_->show(offer("1.2.0"));
  view.callbacks.update_prompt_dismissed();
  EXPECT_FALSE(state.lock()->pending_update.has_value());
  EXPECT_EQ(str(MainString::update_version), "");
  EXPECT_EQ(str(MainString::release_notes), "");
  EXPECT_FALSE(flag(MainFlag::update_panel_open));
  EXPECT_FALSE(flag(MainFlag::update_notice_pending));
  EXPECT_EQ(view.length(MainLength::update_panel_height), 100);

  updater::CheckContext ctx;
  ctx.clock = &clock;
  ctx.state_file = dir / "update_state.bin";
  ctx.settings.hosts = {"primary.test"};
  ctx.fetchers.builtin = [](const std::string&, const updater::UpdateSettings&) -> Result<std::string> {
    return std::string(R"({"ver":"1.2.0","url":"https://get.example/p"})");
  };
  EXPECT_EQ(updater::check_for_update(false, UiLanguage::English, ctx), updater::UpdateCheckOutcome(updater::NotNewer{}));
}

TEST_F(UpdateOfferTest, OnlyHttpsAddressesAreOpenedOrNavigatedTo) {
  offer_->show(offer("1.1", false, true, 200, " https://get.example/p "));
  view.callbacks.open_update_link();
  view.callbacks.open_link("  https://notes.example/a  ");
  view.callbacks.open_link("   ");
  for (const char* bad : {"http://notes.example/a", "javascript:alert(1)", "file:///etc/passwd", "notes.html",
                          "https://", "https://a.example/x y"})
    view.callbacks.open_link(bad);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://get.example/p", "https://notes.example/a"}));

  const auto& allow = webviews.pages.at(0)->request.allow_navigation;
  EXPECT_TRUE(allow("https://get.example/next"));
  EXPECT_FALSE(allow("http://get.example/next"));
  EXPECT_FALSE(allow("data:text/html,hi"));

  offer_->show(offer("1.1", false, false, std::nullopt, "http://get.example/p"));
  opened.clear();
  view.callbacks.open_update_link();
  EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateOfferTest, TheChecksOutcomeReachesTheWindow) {
  view.set_text(MainText::status_text_text, "Running");
  offer_->take_outcome(updater::CheckFailed{"all update URLs failed: x"}, false);
  EXPECT_EQ(view.text(MainText::status_text_text), "Running") << "an automatic check fails quietly";
  offer_->take_outcome(updater::CheckFailed{"all update URLs failed: x"}, true);
  EXPECT_EQ(view.text(MainText::status_text_text), "Update check failed: all update URLs failed: x");
  EXPECT_FALSE(flag(MainFlag::core_running));

  offer_->take_outcome(updater::Available{offer("1.3")}, false);
  EXPECT_TRUE(flag(MainFlag::update_notice_pending));
  offer_->take_outcome(updater::Skipped{}, false);
  EXPECT_TRUE(flag(MainFlag::update_notice_pending));

  view.set_language_index(4);  // French in the selector
  offer_->take_outcome(updater::NotNewer{}, true);
  EXPECT_FALSE(state.lock()->pending_update.has_value());
  EXPECT_FALSE(flag(MainFlag::update_notice_pending));
  EXPECT_EQ(view.text(MainText::status_text_text), "Pondrel est à jour");
  EXPECT_TRUE(flag(MainFlag::core_running));
}

// A message set here replaces one the badge was fitted for, and the badge
// follows it.
TEST_F(UpdateOfferTest, AMessageItShowsRefitsTheBadge) {
  const testing::StatusMessageCase cases[] = {
      {"a manual check that failed",
       [&] { offer_->take_outcome(updater::CheckFailed{"all update URLs failed: x"}, true); },
       "Update check failed: all update URLs failed: x", 180},
      {"a required update", [&] { offer_->show(offer("2.0", true)); }, "Update required", 15 * 7 + 42},
  };
  testing::expect_badge_follows_the_message(view, cases);
}

TEST_F(UpdateOfferTest, TheCheckThreadHandsItsOutcomeToTheUiLoop) {
  state.lock()->config.language = UiLanguage::German;
  std::atomic<int> ran{0};
  UpdateCheckDeps deps;
  deps.offer = offer_;
  deps.state = &state;
  deps.loop = &loop;
  deps.check = [&](bool manual, config::UiLanguage language) -> updater::UpdateCheckOutcome {
    EXPECT_TRUE(manual);
    EXPECT_EQ(language, UiLanguage::German);
    ++ran;
    return updater::Available{offer("1.4")};
  };
  spawn_update_check(deps, true);
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return loop.run_posted() > 0; }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(str(MainString::update_version), "1.4");

  // The window went away before the outcome arrived.
  offer_.reset();
  run_update_check(deps, true);
  EXPECT_EQ(loop.run_posted(), 1u);
  EXPECT_EQ(ran, 2);
}

TEST_F(UpdateOfferTest, ALanguageChangeChoosesTheNotesAgain) {
  UpdateInfo info = offer("1.1");
  info.message = "English notes";
  info.message_map = std::map<std::string, std::string>{{"en", "English notes"}, {"de", "Deutsche <i>Notizen</i>"}};
  offer_->show(info);
  offer_->reapply_notes(info, UiLanguage::German);
  EXPECT_EQ(str(MainString::update_notes_text), "Deutsche Notizen");
  info.message_map = std::map<std::string, std::string>{{"de", "  "}};
  offer_->reapply_notes(info, UiLanguage::German);
  EXPECT_EQ(str(MainString::update_notes_text), "English notes");
}

TEST(ReleaseNotes, PlainAndStyledFormsOfTheNotes) {
  struct Case {
    const char* name;
    const char* html;
    const char* plain;
    const char* styled;
  };
  const Case cases[] = {
      {"the example of bold, entity, break and link",
       "Fixed <b>crash</b>&amp;more<br/>See <a href='notes.html'>notes</a>", "Fixed crash&more\nSee [notes](notes.html)",
       "Fixed crash\\&more\nSee notes"},
      {"escaped markup stays text", "&lt;script&gt;alert(1)&lt;/script&gt;", "<script>alert(1)</script>",
       "\\<script\\>alert(1)\\</script\\>"},
      {"entities are decoded once", "&amp;lt;b&amp;gt;bold&amp;lt;/b&amp;gt;", "&lt;b&gt;bold&lt;/b&gt;",
       "\\&lt;b\\&gt;bold\\&lt;/b\\&gt;"},
      {"an entity made of decoded parts stays", "&amp;amp;", "&amp;", "\\&amp;"},
      {"https link kept", "Get <A HREF=\"https://get.example/a?x=1&amp;y=2\">it</a> now",
       "Get [it](https://get.example/a?x=1&y=2) now", "Get [it](https://get.example/a?x=1&y=2) now"},
      {"http link keeps only its text", "<a href=http://get.example/>plain</a>", "[plain](http://get.example/)",
       "plain"},
      {"script link keeps only its text", "<a href=\"javascript:alert(1)\">click</a>", "[click](javascript:alert(1))",
       "click"},
      {"markdown link written by hand", "[x](javascript:alert(1)) [y](https://ok.example/)",
       "[x](javascript:alert(1)) [y](https://ok.example/)", "x [y](https://ok.example/)"},
      {"reference links can't form", "[x]\n\n[x]: javascript:alert(1)", "[x]\n\n[x]: javascript:alert(1)",
       "\\[x\\]\n\n\\[x\\]: javascript:alert(1)"},
      {"images dropped", "a<img src=\"https://img.example/i.png\">b ![alt](https://img.example/j.png)c",
       "ab ![alt](https://img.example/j.png)c", "ab c"},
      {"nested tags", "<p><b><i>deep</i></b> and <a href=\"https://a.example/\"><b>bold</b> <i>link</i></a></p>",
       "deep and [bold link](https://a.example/)", "deep and [bold link](https://a.example/)"},
      {"a tag without href stays until the sanitiser", "<a name=x>anchor</a>", "anchor", "anchor"},
      {"unterminated tags", "one<br two < three", "one<br two < three", "one\\<br two \\< three"},
      {"stray closing bracket", "a > b", "a  b", "a  b"},
      {"backslashes can't undo an escape", "\\&lt;b>", "\\<b", "\\\\\\<b"},
      {"no-break space and quotes", "a&nbsp;&quot;b&#39;", "a \"b'", "a \"b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plain = sanitize_html_text(html_links_to_markdown(c.html));
    EXPECT_EQ(plain, c.plain);
    EXPECT_EQ(styled_notes_markdown(plain), c.styled);
  }
}

// The processor time this thread has used: what the work cost, however
// long a busy machine kept it waiting.
std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A manifest may hold megabytes of notes: brackets, parentheses and "<"
// without their other halves must cost their length (a fraction of a
// second), not its square (many minutes).
TEST(ReleaseNotes, NotesOfUnclosedMarkupTakeTimeByTheirLength) {
  constexpr std::size_t kCount = 1 << 20;
  const auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const auto began = thread_cpu_time();
  EXPECT_EQ(styled_notes_markdown(repeat("[", kCount)), repeat("\\[", kCount));
  EXPECT_EQ(styled_notes_markdown(repeat("![", kCount)), repeat("!\\[", kCount));
  EXPECT_EQ(styled_notes_markdown(repeat("[](", kCount / 4)), repeat("\\[\\](", kCount / 4));
  // A target that opens more than it closes is no link.
  EXPECT_EQ(styled_notes_markdown("[a](https://x.example/" + repeat("(", kCount) + ")"),
            "\\[a\\](https://x.example/" + repeat("(", kCount) + ")");
  EXPECT_EQ(sanitize_html_text(repeat("<", kCount) + "b"), repeat("<", kCount) + "b");
  EXPECT_EQ(sanitize_html_text(html_links_to_markdown(repeat("<a", kCount) + ">")), "");
  EXPECT_LT(thread_cpu_time() - began, std::chrono::seconds(10));
}

TEST(UpdateWebViewBounds, FollowTheWindowAndItsScale) {
  struct Case {
    WindowMetrics window;
    bool panel_open;
    double panel_height;
    LogicalRect logical;
    PhysicalRect physical;
  };
  const Case cases[] = {
      {{1000, 700, 1}, true, 240, {352, 12, 636, 240}, {352, 12, 636, 240}},
      {{1000, 700, 1}, false, 240, {352, 12, 636, 676}, {352, 12, 636, 676}},
      {{2000, 1400, 2}, false, 0, {352, 12, 636, 676}, {704, 24, 1272, 1352}},
      {{1000, 700, 0.5}, true, 100, {352, 12, 636, 100}, {352, 12, 636, 100}},  // scale at least 1
      {{300, 20, 1}, false, 0, {352, 12, 1, 1}, {352, 12, 1, 1}},             // at least 1 by 1
      {{1001, 701, 1.5}, true, 100.5, {352, 12, 1001 / 1.5 - 364, 100.5}, {528, 18, 455, 151}},
  };
  for (const auto& c : cases) {
    auto b = update_webview_bounds(c.window, c.panel_open, c.panel_height);
    EXPECT_DOUBLE_EQ(b.logical.width, c.logical.width);
    EXPECT_DOUBLE_EQ(b.logical.height, c.logical.height);
    EXPECT_EQ(b.physical, c.physical);
  }
}

}  // namespace
}  // namespace pondrel::gui
