#pragma once
// How the system reaches the extension on this desk: the stand-in for the
// platform's extension main. The host (the desk's File Provider service)
// starts the program and speaks one JSON object a line; every request
// carries a "seq" that its answers repeat. Fetches answer later, after
// progress lines, and may be cancelled; the program ends when its input
// ends and every fetch has answered.
//
//   {"seq":1,"op":"enumerate","container":ID}  -> {"seq":1,"items":[ITEM...],"nextPage":null}
//   {"seq":2,"op":"changes","container":ID}    -> {"seq":2,"updated":[...],"deleted":[],"anchor":HEX,"moreComing":false}
//   {"seq":3,"op":"anchor","container":ID}     -> {"seq":3,"anchor":HEX}
//   {"seq":4,"op":"item","id":ID}              -> {"seq":4,"item":ITEM|null,"error":null}
//   {"seq":5,"op":"fetch","id":ID}             -> {"seq":5,"progress":[DONE,TOTAL]}... then
//                                                 {"seq":5,"url":PATH,"item":ITEM,"error":null}
//                                              or {"seq":5,"url":null,"item":null,"error":ERROR}
//   {"seq":6,"op":"cancel","target":5}         -> (the fetch answers with its cancellation)
//   {"seq":7,"op":"create"|"modify"|"delete"}  -> {"seq":7,"error":ERROR,...}
// ERROR is {"domain","code","description"}; ITEM is {"identifier",
// "parentIdentifier","filename","contentType","documentSize","childItemCount",
// "capabilities"}.
#include <istream>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "file_provider_extension/extension.hpp"

namespace pondrel::file_provider_extension {

nlohmann::json item_json(const FileProviderItem& item);
nlohmann::json error_json(const ExtensionError& error);
std::string anchor_hex(const SyncAnchor& anchor);

// Serves one extension instance until `in` ends; returns the exit status.
int run_extension_host_protocol(PondrelFileProviderExtension& extension, std::istream& in, std::ostream& out);

// The program's entry: the domain the host names in the environment
// (PONDREL_FP_DOMAIN), the system's store, standard input and output.
int extension_main();

}  // namespace pondrel::file_provider_extension
