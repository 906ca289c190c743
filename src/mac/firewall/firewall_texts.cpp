#include "mac/firewall/firewall_texts.hpp"

#include <array>
#include <cstddef>

namespace pondrel::mac::firewall {

namespace {

// One row per UiLanguage, in the enumeration's order.
constexpr std::array<FirewallTexts, 6> kTexts{{
    // English
    {"macOS firewall rules checked",
     "Cannot locate application path",
     "Cannot read the current application path, so {} firewall rules cannot be checked. ({})",
     "Automatic macOS firewall setup failed",
     "socketfilterfw failed. add={}, unblock={}"},
    // SimplifiedChinese
    {"已自动检查 macOS 防火墙规则",
     "无法定位程序路径",
     "无法读取当前程序路径，不能检查 {} 防火墙规则。({})",
     "自动配置 macOS 防火墙失败",
     "socketfilterfw 执行失败。add={}, unblock={}"},
    // Japanese
    {"macOSファイアウォール規則を確認しました",
     "アプリのパスを特定できません",
     "現在のアプリパスを読み取れないため、{} のファイアウォール規則を確認できません。({})",
     "macOSファイアウォールの自動設定に失敗しました",
     "socketfilterfw の実行に失敗しました。add={}, unblock={}"},
    // TraditionalChinese
    {"已自動檢查 macOS 防火牆規則",
     "無法定位程式路徑",
     "無法讀取目前程式路徑，不能檢查 {} 防火牆規則。({})",
     "自動設定 macOS 防火牆失敗",
     "socketfilterfw 執行失敗。add={}, unblock={}"},
    // French
    {"Règles de pare-feu macOS vérifiées",
     "Impossible de trouver le chemin de l’application",
     "Impossible de lire le chemin de l’application ; les règles de pare-feu {} ne peuvent pas être vérifiées. ({})",
     "Échec de la configuration automatique du pare-feu macOS",
     "Échec de socketfilterfw. add={}, unblock={}"},
    // German
    {"macOS-Firewall-Regeln geprüft",
     "Programmpfad konnte nicht ermittelt werden",
     "Der aktuelle Programmpfad kann nicht gelesen werden; {}-Firewall-Regeln können nicht geprüft werden. ({})",
     "Automatische macOS-Firewall-Konfiguration fehlgeschlagen",
     "socketfilterfw fehlgeschlagen. add={}, unblock={}"},
}};

}  // namespace

const FirewallTexts& firewall_texts(config::UiLanguage language) {
  auto index = static_cast<std::size_t>(language);
  return kTexts[index < kTexts.size() ? index : 0];
}

}  // namespace pondrel::mac::firewall
