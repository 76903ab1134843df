#pragma once

// Marks the host classes visible. A program that compiles them in needs
// nothing more; built as the shared library HostInterface, they are its
// exports.
#define HOSTINTERFACE_EXPORT __attribute__((visibility("default")))
