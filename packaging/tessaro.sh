#!/bin/sh
# Starts the player from its program folder, lib/tessaro beside this script's bin folder.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/tessaro/Tessaro" "$@"
