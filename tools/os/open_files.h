#pragma once
// Test support: finds files left open, e.g. by an importer instance that lost track of one.
#include <string>

namespace toolos {

// Whether a handle still holds the file at the UTF-8 path open: one of this process's descriptors
// (POSIX), or any handle that keeps others from opening it exclusively (Windows).
bool IsFileHeldOpen(const std::string& utf8Path);

}  // namespace toolos
