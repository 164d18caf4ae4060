#!/bin/sh
# The test peer's update installer: harmless, it only shows that it ran. It writes its own path and
# its arguments, one a line, to a file beside itself named after it with ".ran" added.
printf '%s\n' "$0" "$@" >"$0.ran"
