#!/usr/bin/env bash
# Builds the suite and runs it on a demo installation.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The demo installation is not built yet: it arrives with the installation builder." >&2
exit 1
