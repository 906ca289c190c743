#include "gui/ui_texts.hpp"

namespace pondrel::gui {

namespace {

// One row per text, the languages in value order: English, Simplified
// Chinese, Japanese, Traditional Chinese, French, German. Where the
// translation is ours to word, it says what the control does and fits its
// box. German Restore is "Hinzufügen": the screen is added to the layout
// again ("Zurückholen" runs over the 58-wide button's border even at 10 px).
// German Remove is "Entfernen", not "Löschen", which reads as deleting for
// good: the screen goes to the layout's deleted list, from which Restore
// brings it back. The given translations stand as given.
using Row = std::array<std::string_view, kUiLanguageCount>;

constexpr Row kSame(std::string_view t) { return Row{t, t, t, t, t, t}; }

constexpr std::array<Row, kUiTextCount> kRows = {{
    {"Pondrel Input Share", "Pondrel 键鼠共享", "Pondrel 入力共有", "Pondrel 鍵鼠共享", "Pondrel Partage", "Pondrel Teilen"},
    {"File", "文件", "ファイル", "檔案", "Fichier", "Ablage"},
    {"Recent", "最近使用", "最近使った項目", "最近使用", "Récents", "Zuletzt verwendet"},
    {"Share", "共享", "共有", "共享", "Partage", "Freigabe"},
    {"Machines", "设备", "マシン", "裝置", "Machines", "Rechner"},
    {"Help", "帮助", "ヘルプ", "輔助說明", "Aide", "Hilfe"},
    {"Check for updates", "检查更新", "更新を確認", "檢查更新", "Rechercher des mises à jour", "Nach Updates suchen"},
    {"Update required", "需要更新", "更新が必要です", "需要更新", "Mise à jour requise", "Update erforderlich"},
    {"Update available", "发现新版本", "新しいバージョンがあります", "發現新版本", "Nouvelle version disponible", "Neue Version verfügbar"},
    {"Open update", "打开更新", "更新を開く", "開啟更新", "Ouvrir la mise à jour", "Update öffnen"},
    {"Close", "关闭", "閉じる", "關閉", "Fermer", "Schließen"},
    {"Shared Input", "键鼠共享", "共有中の入力", "鍵鼠共享", "Saisie partagée", "Geteilte Eingabe"},
    {"Auto-discover same-name shares", "自动发现同名共享", "同じ名前の共有を自動検出", "自動探索同名共享",
     "Trouver les partages homonymes", "Gleichnamige Freigaben finden"},
    {"Running", "运行中", "実行中", "執行中", "Actif", "Läuft"},
    kSame("DPI"),
    {"Peers", "对等设备", "ピア", "對等裝置", "Pairs", "Gegenstellen"},
    {"Current", "当前", "操作中", "目前", "Actuel", "Aktuell"},
    {"Source", "来源", "入力元", "來源", "Source", "Quelle"},
    {"Local", "本机", "ローカル", "本機", "Local", "Lokal"},
    {"Optional", "可选", "任意", "選填", "Facultatif", "Optional"},
    {"Minimize to tray", "最小化到托盘", "トレイへ最小化", "最小化到系統匣", "Réduire dans la zone", "In Tray minimieren"},
    {"Show Window", "显示窗口", "ウィンドウを表示", "顯示視窗", "Afficher la fenêtre", "Fenster anzeigen"},
    {"Quit", "退出", "終了", "結束", "Quitter", "Beenden"},
    {"This Device", "本机", "このデバイス", "本機", "Cet appareil", "Dieses Gerät"},
    {"Manual Connect", "手动连接", "手動接続", "手動連線", "Connexion manuelle", "Manuell verbinden"},
    {"Connect", "连接", "接続", "連線", "Connecter", "Verbinden"},
    {"Cancel", "取消", "キャンセル", "取消", "Annuler", "Abbrechen"},
    {"Settings", "设置", "設定", "設定", "Paramètres", "Einstellungen"},
    {"Run Pondrel at login", "登录时启动 Pondrel", "ログイン時に Pondrel を起動", "登入時啟動 Pondrel",
     "Lancer Pondrel à l'ouverture de session", "Pondrel bei der Anmeldung starten"},
    {"Language", "语言", "言語", "語言", "Langue", "Sprache"},
    {"Share name", "共享名", "共有名", "共享名稱", "Nom", "Name"},
    {"Password", "密码", "パスワード", "密碼", "Mot de passe", "Passwort"},
    {"Save Settings", "保存设置", "設定を保存", "儲存設定", "Enregistrer", "Einstellungen speichern"},
    {"Transfer", "传输", "転送", "傳輸", "Transfert", "Übertragung"},
    {"Recent Connections", "最近连接", "最近の接続", "最近連線", "Connexions récentes", "Letzte Verbindungen"},
    {"Restore", "恢复", "復元", "還原", "Restaurer", "Hinzufügen"},
    {"Screen Layout", "屏幕布局", "画面配置", "螢幕配置", "Disposition", "Anordnung"},
    {"Compact", "紧凑排列", "詰めて配置", "緊湊排列", "Compacter", "Zusammenrücken"},
    {"Stop", "停止", "停止", "停止", "Arrêter", "Stoppen"},
    {"Share", "共享", "共有", "共享", "Partager", "Teilen"},
    {"Remove", "移除", "削除", "移除", "Retirer", "Entfernen"},
    {"Input Devices", "输入设备", "入力デバイス", "輸入裝置", "Périphériques d'entrée", "Eingabegeräte"},
    {"No input devices", "没有输入设备", "入力デバイスがありません", "沒有輸入裝置", "Aucun périphérique d'entrée",
     "Keine Eingabegeräte"},
    {"Online", "在线", "オンライン", "線上", "En ligne", "Online"},
    {"Offline", "离线", "オフライン", "離線", "Hors ligne", "Offline"},
    {"Shared", "已共享", "共有中", "已共享", "Partagé", "Geteilt"},
    {"Stopped", "已停止", "停止中", "已停止", "Arrêté", "Gestoppt"},
    {"Input sharing setting", "键鼠共享设置", "入力共有の設定", "鍵鼠共享設定", "Partage de la saisie",
     "Eingabefreigabe"},
    {"Current state", "当前状态", "現在の状態", "目前狀態", "État actuel", "Aktueller Status"},
    {"Start sharing", "开始共享", "共有を開始", "開始共享", "Démarrer", "Starten"},
    {"Share Input", "共享键鼠", "入力を共有", "共享鍵鼠", "Partager", "Eingabe teilen"},
    {"Stop Sharing", "停止共享", "共有を停止", "停止共享", "Arrêter", "Freigabe stoppen"},
    {"No machines", "没有设备", "マシンがありません", "沒有裝置", "Aucune machine", "Keine Rechner"},
    {"Keyboards", "键盘", "キーボード", "鍵盤", "Claviers", "Tastaturen"},
    {"Mice", "鼠标", "マウス", "滑鼠", "Souris", "Mäuse"},
    {"About", "关于", "このアプリについて", "關於", "À propos", "Über Pondrel"},
    {"Official website", "官方网站", "公式サイト", "官方網站", "Site officiel", "Offizielle Website"},
    {"Share keyboard, mouse, clipboard, and files across devices.", "在多台设备之间共享键盘、鼠标、剪贴板和文件。",
     "キーボード、マウス、クリップボード、ファイルをデバイス間で共有します。", "在多台裝置之間共享鍵盤、滑鼠、剪貼簿和檔案。",
     "Partagez clavier, souris, presse-papiers et fichiers entre vos appareils.",
     "Tastatur, Maus, Zwischenablage und Dateien zwischen Geräten teilen."},
    {"Contact:", "联系方式：", "連絡先：", "聯絡方式：", "Contact :", "Kontakt:"},
    {"Email", "邮箱", "メール", "電子郵件", "E-mail", "E-Mail"},
    {"Built with Qt.", "基于 Qt 构建。", "Qt で構築されています。", "以 Qt 建置。", "Conçu avec Qt.", "Erstellt mit Qt."},
    {"OK", "好", "OK", "好", "OK", "OK"},
    {"Accessibility", "辅助功能", "アクセシビリティ", "輔助使用", "Accessibilité", "Bedienungshilfen"},
    {"Input Monitoring", "输入监控", "入力監視", "輸入監控", "Surveillance de l'entrée", "Eingabeüberwachung"},
    {"Repair Permissions", "修复权限", "権限を修復", "修復權限", "Réparer les autorisations", "Berechtigungen reparieren"},
    {"Firewall Settings", "防火墙设置", "ファイアウォール設定", "防火牆設定", "Réglages du pare-feu", "Firewall-Einstellungen"},
    {"Close Pondrel", "关闭 Pondrel", "Pondrel を閉じる", "關閉 Pondrel", "Fermer Pondrel", "Pondrel schließen"},
    {"Minimize Pondrel to the tray, or quit it completely?", "最小化到系统托盘，还是退出 Pondrel？",
     "トレイに最小化しますか、それとも Pondrel を終了しますか？", "最小化到系統匣，還是結束 Pondrel？",
     "Réduire Pondrel dans la zone de notification ou quitter ?", "Pondrel in den Tray minimieren oder beenden?"},
    {"Core is not running", "pondrel-core 未运行", "pondrel-core が実行されていません", "pondrel-core 未執行",
     "pondrel-core n'est pas lancé", "pondrel-core läuft nicht"},
    {"Core status is stale", "核心状态已过期", "コア状態が古くなっています", "核心狀態已過期", "L'état du cœur est périmé",
     "Core-Status ist veraltet"},
}};

constexpr std::array<ScreenSessionTexts, kUiLanguageCount> kScreenSession = {{
    {"Share this screen…", "Stop screen session", "Open remote screen…"},
    {"共享本机屏幕…", "结束屏幕共享", "打开远程屏幕…"},
    {"画面を共有…", "画面共有を終了", "リモート画面を開く…"},
    {"共享本機螢幕…", "結束螢幕共享", "開啟遠端螢幕…"},
    {"Partager mon écran…", "Arrêter le partage d’écran", "Ouvrir un écran distant…"},
    {"Bildschirm freigeben…", "Bildschirmfreigabe beenden", "Remote-Bildschirm öffnen…"},
}};

#define PONDREL_NAME_ENTRY(name) #name,
constexpr std::string_view kNames[] = {PONDREL_UI_TEXTS(PONDREL_NAME_ENTRY)};
#undef PONDREL_NAME_ENTRY

std::array<UiTexts, kUiLanguageCount> build_records() {
  std::array<UiTexts, kUiLanguageCount> out{};
  for (std::size_t lang = 0; lang < kUiLanguageCount; ++lang)
    for (std::size_t i = 0; i < kUiTextCount; ++i) out[lang].texts[i] = kRows[i][lang];
  return out;
}

std::size_t index_of(UiLanguage language) {
  auto i = static_cast<std::size_t>(language);
  return i < kUiLanguageCount ? i : 0;
}

}  // namespace

const std::array<UiTexts, kUiLanguageCount>& all_localized_texts() {
  static const std::array<UiTexts, kUiLanguageCount> records = build_records();
  return records;
}

const UiTexts& localized_texts(UiLanguage language) { return all_localized_texts()[index_of(language)]; }

const ScreenSessionTexts& screen_session_texts(UiLanguage language) { return kScreenSession[index_of(language)]; }

std::string_view ui_text_name(UiText t) { return kNames[static_cast<std::size_t>(t)]; }

std::optional<MainText> ui_text_property(UiText t) {
  // The translated texts lead both lists in the same order.
  if (t == UiText::core_not_running_text || t == UiText::core_status_stale_text) return std::nullopt;
  return static_cast<MainText>(t);
}

std::string_view business_note(UiLanguage language) {
  switch (language) {
    case UiLanguage::SimplifiedChinese:
      return "商务合作请联系 hello@pondrel.app";
    case UiLanguage::TraditionalChinese:
      return "商務合作請聯繫 hello@pondrel.app";
    default:
      return "";
  }
}

std::string_view first_run_prompt(UiLanguage language) {
  // In the order of UiLanguage's values.
  static constexpr std::array<std::string_view, kUiLanguageCount> kPrompts = {
      "Set a share name before using Pondrel. Password is optional.",
      "请先设置共享名。密码可选。",
      "共有名を設定してください。パスワードは任意です。",
      "請先設定共享名稱。密碼可選。",
      "Définissez un nom de partage. Le mot de passe est facultatif.",
      "Legen Sie einen Freigabenamen fest. Das Passwort ist optional.",
  };
  const auto i = static_cast<std::size_t>(language);
  return i < kPrompts.size() ? kPrompts[i] : kPrompts[0];
}

}  // namespace pondrel::gui
