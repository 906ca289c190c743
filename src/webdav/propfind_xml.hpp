#pragma once
// The multistatus body of a PROPFIND, built from the file table alone (the
// caller holds its lock). Pure: the golden-XML tests run it and the real
// clients read it.
//
// Hrefs carry the server's secret prefix ("/<prefix>/…"), so a client that
// follows them stays inside it; the rest of each element is fixed text.
#include <optional>
#include <string>
#include <string_view>

#include "webdav/file_table.hpp"

namespace pondrel::webdav {

inline constexpr std::string_view kFixedCreationDate = "2026-01-01T00:00:00Z";
inline constexpr std::string_view kFixedModifiedDate = "Thu, 01 Jan 2026 00:00:00 GMT";
inline constexpr std::string_view kRootDisplayName = "Pondrel";

// `key` empty: the volume's root. Any depth but "0" lists one level.
std::string propfind_body(const TableMap& table, const std::string& key, std::string_view depth,
                          std::string_view prefix);

}  // namespace pondrel::webdav
