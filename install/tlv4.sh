#!/bin/sh
# Starts Tallivo Accounting from the directory it was installed in.
exec "$(dirname "$0")/tl4" "$@"
