#!/usr/bin/env bash
# Checks that every C++ file of the repository is formatted as its .clang-format says; prints the
# places that differ and fails when there are any. Run clang-format -i on a file to fix it.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror
else
  find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format --dry-run -Werror
fi
