#!/bin/sh
# Starts Tallivo Payroll from the directory it was installed in.
exec "$(dirname "$0")/tp4" "$@"
