#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it (the repo's .clang-format).
#   scripts/check-format.sh [FILE...]     (default: every tracked .cpp and .h file)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [[ $# -gt 0 ]]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "check-format: run clang-format -i on the files above" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files clean"
