#pragma once
// The two privacy grants that capturing the keyboard and mouse needs, read
// without ever prompting the user.
namespace pondrel::platform {

// The trusted-process check for assistive access, without prompt options.
bool accessibility_trusted();
// The listen-event access preflight (Input Monitoring); never prompts.
bool listen_event_access();

}  // namespace pondrel::platform
