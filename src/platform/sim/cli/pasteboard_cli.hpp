#pragma once
// pondrel-sim verbs for the desk's pasteboard.
#include <string>
#include <vector>

namespace pondrel::platform::sim::cli {

// copy-text TEXT | copy-text - (the text from standard input)
int cmd_copy_text(const std::vector<std::string>& args);
// paste: prints the text on the pasteboard exactly, without a newline.
int cmd_paste(const std::vector<std::string>& args);
// pasteboard: the change count and every item's types and sizes, as JSON.
int cmd_pasteboard(const std::vector<std::string>& args);

}  // namespace pondrel::platform::sim::cli
