#include "input/permissions.hpp"

#include <fmt/format.h>

#include "common/log.hpp"

namespace pondrel::input {

namespace {

const log::Logger kCoreLog("pondrel::core");

enum class Notice { Accessibility, InputMonitoring };

struct NoticeText {
  Notice notice;
  std::uint32_t language;  // kEnglish for the texts every other language uses
  const char* text;
};

constexpr std::uint32_t kEnglish = 0;

constexpr NoticeText kNotices[] = {
    {Notice::Accessibility, kEnglish,
     "Permission notice: Pondrel is not allowed in macOS Accessibility. Allow the Pondrel app in System "
     "Settings so keyboard and mouse sharing can work correctly."},
    {Notice::Accessibility, kUiLanguageSimplifiedChinese,
     "权限提示：macOS 辅助功能未允许 Pondrel，请在系统设置中允许 Pondrel 应用，否则无法接收或控制鼠标键盘。"},
    {Notice::Accessibility, kUiLanguageTraditionalChinese,
     "權限提示：macOS 輔助功能未允許 Pondrel，請在系統設定中允許 Pondrel App，否則無法接收或控制滑鼠鍵盤。"},
    {Notice::InputMonitoring, kEnglish,
     "Permission notice: Pondrel is not allowed in macOS Input Monitoring. Allow the Pondrel app in System "
     "Settings so this Mac can share its keyboard and mouse to other devices."},
    {Notice::InputMonitoring, kUiLanguageSimplifiedChinese,
     "权限提示：macOS 输入监控未允许 Pondrel，请在系统设置中允许 Pondrel 应用，否则本机键鼠无法共享到其他设备。"},
    {Notice::InputMonitoring, kUiLanguageTraditionalChinese,
     "權限提示：macOS 輸入監控未允許 Pondrel，請在系統設定中允許 Pondrel App，否則本機鍵鼠無法共享到其他設備。"},
};

std::string notice_text(Notice notice, std::uint32_t language) {
  if (language != kUiLanguageSimplifiedChinese && language != kUiLanguageTraditionalChinese) language = kEnglish;
  for (const auto& n : kNotices)
    if (n.notice == notice && n.language == language) return n.text;
  return {};
}

}  // namespace

std::string permission_required_text(InputCapturePermission p) {
  return fmt::format("MacEventTapPermissionRequired(InputCapturePermission {{ accessibility: {}, input_monitoring: {} }})",
                     p.accessibility, p.input_monitoring);
}

std::vector<std::string> permission_notices(std::uint32_t ui_language, InputCapturePermission p) {
  std::vector<std::string> out;
  if (!p.accessibility) out.push_back(notice_text(Notice::Accessibility, ui_language));
  if (!p.input_monitoring) out.push_back(notice_text(Notice::InputMonitoring, ui_language));
  return out;
}

void probe_input_permission(channel::Receiver<InputCapturePermission> reports, const CancelSignal& stop) {
  const auto woken = stop.on_fire(reports.nudge_handle());
  while (!stop.fired()) {
    // Reports and the stop wake the thread; the limit only bounds a sleep
    // that something went wrong with.
    auto r = reports.recv_blocking_for(std::chrono::seconds(10));
    if (r.status == channel::RecvStatus::Closed) return;
    if (r.item) kCoreLog.warn("[core] macOS input status: {}", permission_required_text(*r.item));
  }
}

}  // namespace pondrel::input
