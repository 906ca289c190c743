#include "webdav/propfind_xml.hpp"

#include <fmt/format.h>

#include "webdav/text_util.hpp"

namespace pondrel::webdav {

namespace {

constexpr std::string_view kOpen = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)";
constexpr std::string_view kClose = "</D:multistatus>";

std::string href_base(std::string_view prefix) { return prefix.empty() ? "/" : fmt::format("/{}/", prefix); }

void append_collection(std::string& out, const std::string& key, std::string_view prefix) {
  std::string href = href_base(prefix);
  std::string name(kRootDisplayName);
  if (!key.empty()) {
    href += percent_encode_path(key) + "/";
    const auto slash = key.find_last_of('/');
    name = slash == std::string::npos ? key : key.substr(slash + 1);
  }
  out += fmt::format(
      "<D:response><D:href>{}</D:href><D:propstat><D:prop><D:displayname>{}</D:displayname><D:resourcetype>"
      "<D:collection/></D:resourcetype><D:creationdate>{}</D:creationdate><D:getlastmodified>{}</D:getlastmodified>"
      "<D:quota-available-bytes>1099511627776</D:quota-available-bytes><D:quota-used-bytes>0</D:quota-used-bytes>"
      "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>",
      xml_escape(href), xml_escape(name), kFixedCreationDate, kFixedModifiedDate);
}

void append_file(std::string& out, const std::string& key, const WebDavFileEntry& entry, std::string_view prefix) {
  out += fmt::format(
      "<D:response><D:href>{}{}</D:href><D:propstat><D:prop><D:displayname>{}</D:displayname><D:resourcetype/>"
      "<D:getcontentlength>{}</D:getcontentlength><D:getcontenttype>application/octet-stream</D:getcontenttype>"
      "<D:getetag>{}</D:getetag><D:creationdate>{}</D:creationdate><D:getlastmodified>{}</D:getlastmodified>"
      "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>",
      xml_escape(href_base(prefix)), xml_escape(percent_encode_path(key)), xml_escape(entry.display_name), entry.size,
      xml_escape(webdav_etag(entry)), kFixedCreationDate, kFixedModifiedDate);
}

void append_children(std::string& out, const TableMap& table, const std::string& key, std::string_view prefix) {
  for (const auto& child : child_keys(table, key)) {
    auto it = table.find(child);
    if (key.empty()) {
      // The batch folders at the root are collections whether or not
      // they have an entry of their own.
      append_collection(out, child, prefix);
    } else if (it == table.end()) {
      continue;
    } else if (it->second->kind == EntryKind::Directory) {
      append_collection(out, child, prefix);
    } else {
      append_file(out, child, *it->second, prefix);
    }
  }
}

}  // namespace

std::string propfind_body(const TableMap& table, const std::string& key, std::string_view depth,
                          std::string_view prefix) {
  std::string out(kOpen);
  const bool deep = depth != "0";
  if (key.empty()) {
    append_collection(out, key, prefix);
    if (deep) append_children(out, table, key, prefix);
  } else if (auto it = table.find(key); it != table.end()) {
    if (it->second->kind == EntryKind::File) {
      append_file(out, key, *it->second, prefix);
    } else {
      append_collection(out, key, prefix);
      if (deep) append_children(out, table, key, prefix);
    }
  } else if (!child_keys(table, key).empty()) {
    append_collection(out, key, prefix);
    if (deep) append_children(out, table, key, prefix);
  }
  out += kClose;
  return out;
}

}  // namespace pondrel::webdav
