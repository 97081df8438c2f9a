#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# jalv's console, kept running: it ends at the end of its standard input, so
# its input is a FIFO that it holds open for writing itself, and never ends.
# The arguments are jalv's.
set -eu
fifo=$(mktemp -u)
mkfifo -m 600 "$fifo"
exec 0<>"$fifo"
rm -f "$fifo"
exec jalv "$@"
