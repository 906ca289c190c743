#pragma once
// pondrel-sim verbs for the desk's pasteboard.
#include <string>
#include <vector>

namespace pondrel::sim_cli {

// copy-text TEXT | copy-text - (the text from standard input)
int cmd_copy_text(const std::vector<std::string>& args);
// copy-image FILE: the image under its own type and as TIFF, in one item,
// as an application that copies an image leaves it.
int cmd_copy_image(const std::vector<std::string>& args);
// copy-files PATH... / cut-files PATH...: one file URL item per path, as the
// Finder leaves a selection (a cut looks the same on the pasteboard).
int cmd_copy_files(const std::vector<std::string>& args);
int cmd_cut_files(const std::vector<std::string>& args);
// paste: prints the text on the pasteboard exactly, without a newline.
// paste --type TYPE [--out FILE]: the user's Command+V, then an application
// reading that one type (a promised type runs its provider); the bytes go
// to FILE or standard output.
int cmd_paste(const std::vector<std::string>& args);
// pasteboard: the change count and every item's types and sizes, as JSON.
int cmd_pasteboard(const std::vector<std::string>& args);

}  // namespace pondrel::sim_cli
