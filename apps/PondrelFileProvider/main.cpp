// PondrelFileProvider: the File Provider extension. It has no start-up code
// of its own; the host's protocol stands for the platform's extension main.
#include "file_provider_extension/host_protocol.hpp"

int main() { return pondrel::file_provider_extension::extension_main(); }
